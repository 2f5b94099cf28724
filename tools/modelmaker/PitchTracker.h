#pragma once

#include <cstdint>
#include <vector>

namespace klov::tools
{
/** Fundamental frequency of a known note, measured: the difference function (as in YIN) searched
    within about a semitone and a half of the note's nominal period, refined between lags.
    Searching near the nominal period rules out octave errors; the measurement catches tuning,
    vibrato and pitch envelopes of the samples. */
struct PitchEstimate
{
    double f0Hz = 0.0;
    double aperiodicity = 1.0; // 0 for a perfectly periodic signal, about 1 for noise
};

/** Estimate around sample `centre` of `audio` (16000 Hz), for a note of nominal frequency
    `nominalHz`. Samples outside the signal count as silence. */
PitchEstimate estimatePitch (const std::vector<double>& audio, int64_t centre, double nominalHz);
} // namespace klov::tools
