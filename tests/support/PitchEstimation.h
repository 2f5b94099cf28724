#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace klov::test
{
/** The fundamental of a nearly periodic stretch of audio, independently of the engine, in double
    precision: the difference function d(τ) = Σ (x[j] − x[j + τ])² over `windowLength` samples
    starting at `start`, normalised by its running mean as YIN does; the first lag of the range
    [rate / highHz, rate / lowHz] where it dips below twice the range's deepest value (at least
    0.02, at most YIN's usual 0.15), refined by a parabola through its neighbours. A range of a few semitones around a known note
    rules out octave errors; a wide range measures blindly. Samples outside the buffer count as
    silence. Returns 0 when the range is empty. */
double estimateFundamental (const juce::AudioBuffer<float>& audio, int channel, int start, int windowLength,
                            double sampleRate, double lowHz, double highHz);
} // namespace klov::test
