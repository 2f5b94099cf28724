#pragma once

namespace klov
{
/** The largest input magnitude the effect analyses: +60 dBFS, far above any signal a host
    sends, yet small enough that everything computed from it stays finite: the feature model's
    mean of 1024 squares in single precision, the resampler's weighted sums and the power the
    timbre model hears (60 dB above full scale, a scaled power of 1.75). */
inline constexpr float maximumInputMagnitude = 1000.0f;

/** Makes the effect's input safe to analyse, in place, before it enters the input queue: a NaN
    or an infinity becomes 0 (a sample that says nothing about the signal), and so does a
    denormal (so the analysis never depends on the thread's floating-point mode); a finite
    sample beyond ±maximumInputMagnitude is held there. Any other sample passes unchanged.
    Audio thread; no allocation. */
void guardEffectInput (float* samples, int numSamples) noexcept;
} // namespace klov
