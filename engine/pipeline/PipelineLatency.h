#pragma once

namespace klov
{
/** The one delay between the pipeline's input and output timelines, in host samples: what the
    plug-in reports to the host, the same offline and in real time.

    Frames lie on a grid anchored to the input stream: frame k covers input samples
    [k × hop, (k + 1) × hop). Its synthesised hop is written to output positions
    k × hop + placement(), and the output resampler, which trails its input by a constant lag,
    makes it sound from k × hop + total − analysisDelay − outputLead on. The feature source's
    delay and lead put what the frame stands for `total` samples after it was in the input: a
    note-on on a frame boundary starts exactly `total` samples later, and a pitch or level step of
    the effect's input comes out `total` samples later.

    In real time the frame loop runs on a 5 ms timer, so a frame may wait a whole period after
    its input has arrived, plus the time it takes; and the host asks for a block's output as soon
    as it has handed over its input. The placement must cover that: a block, a timer period, an
    allowance for lateness and for computing the frame, and in the effect the rest of the frame's
    hop, whose window must be complete before the frame runs. The total adds the lead and the
    resampler's lag. Where one analysis window, 64 ms (1024 samples at 16000 Hz), covers it, that
    is the latency; larger blocks, or a delay and lead, need more. */
struct PipelineLatency
{
    static constexpr double timerPeriodSeconds = 0.005;
    /** How late a frame may still be once its timer tick is due: the thread's wake-up, which a
        loaded machine delays by 10 ms and more now and then even at real-time priority, and the
        frame's own work (under 3 ms for the effect's heaviest frame). */
    static constexpr double latenessAllowanceSeconds = 0.015;

    int total = 0;         // what the plug-in reports
    int outputLag = 0;     // the output resampler's lag at the host rate, rounded to a sample
    int analysisDelay = 0; // how far the analysed input trails the input (the feature source's)
    int outputLead = 0;    // how much earlier again frame k sounds (the feature source's)

    /** Where frame k's resampled hop starts in the output stream, less k × hop. */
    int placement() const noexcept { return total - outputLag - analysisDelay - outputLead; }

    /** The latency for a host rate and the largest block the host announced, when a frame also
        waits for `inputWait` input samples past the first of its hop before it can run (the
        instrument none, the effect the rest of its hop, hop − 1), and must sound
        `analysisDelay` + `outputLead` samples before k × hop + total
        (FeatureSource::analysisDelay, FeatureSource::outputLead). */
    static PipelineLatency forStream (double sampleRate, int maximumBlockSize, int inputWait, int analysisDelay,
                                      int outputLead) noexcept;
};
} // namespace klov
