#include "engine/pipeline/PipelineLatency.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace klov
{
PipelineLatency PipelineLatency::forStream (double sampleRate, int maximumBlockSize, int inputWait,
                                            int analysisDelay, int outputLead) noexcept
{
    if (sampleRate <= 0.0)
        return {};

    // The single-precision 0.064 times the rate, truncated: 1024 samples at 16000 Hz.
    const int window = static_cast<int> (sampleRate * static_cast<double> (0.064f));

    // 16000 Hz to the host rate: the interpolator's output trails its input by its algorithmic
    // latency at the model rate.
    const double lagSeconds = static_cast<double> (juce::WindowedSincInterpolator::getBaseLatency()) / 16000.0;
    const int outputLag = static_cast<int> (std::lround (lagSeconds * sampleRate));

    // A frame's output is needed by the block that holds its first sample, which the host may
    // ask for as soon as it has handed over input ending (maximumBlockSize − 1) samples before
    // it; the frame can run once the block holding its first input sample is in, and the
    // input it waits for past that. The analysis delay and the lead move the hop earlier on the
    // output timeline, so the latency grows by both.
    const int schedule = static_cast<int> (std::ceil (sampleRate * (timerPeriodSeconds + latenessAllowanceSeconds)));
    const int placement = std::max (1, maximumBlockSize) - 1 + std::max (0, inputWait) + schedule;
    const int delay = std::max (0, analysisDelay);
    const int lead = std::max (0, outputLead);

    return { std::max (window, placement + delay + lead + outputLag), outputLag, delay, lead };
}
} // namespace klov
