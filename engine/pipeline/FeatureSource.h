#pragma once

#include "engine/common/FrameRecords.h"

#include <cstdint>

class AudioFifo;

namespace klov
{
/** Where the frame loop gets each frame's pitch and power: what one plug-in differs from the
    other by inside the frame loop. The instrument's is its note source, the effect's the analysis
    of its input. The plug-in's entry point chooses one; the pipeline owns it.

    Threads: prepare and reset while the frame loop is stopped (message thread); everything else
    on the frame loop's thread, without lock or allocation. */
class FeatureSource
{
public:
    virtual ~FeatureSource() = default;

    /** Sizes what the source needs for the host rate: frameSize host samples make one analysis
        window, hopSize one frame. Allocates when a size changes. */
    virtual void prepare (double sampleRate, int frameSize, int hopSize) = 0;

    /** The stream starts again from silence. */
    virtual void reset() noexcept = 0;

    /** Samples the input queue must hold before the next frame can run. The queue starts with
        frameSize − hopSize samples of silence and loses a hop per frame. */
    virtual int inputNeededForFrame (int frameSize, int hopSize) const noexcept = 0;

    /** How many host samples before k × hopSize + the latency frame k's hop must start to sound,
        so that what the frame's features stand for comes out exactly the latency after it was
        analysed: 0 where they take effect at the frame's start; more where they describe input
        that lies before it, as an analysis window's centre does. */
    virtual int outputLead (int frameSize, int hopSize) const noexcept = 0;

    /** Host samples by which what the source analyses trails the input on its way there (the
        filters and resamplers in front of an analysis): the hop sounds earlier by as much, so
        that what the frame stands for comes out exactly the latency after it was in the input.
        0 where nothing is analysed. */
    virtual int analysisDelay (double sampleRate) const noexcept = 0;

    /** The frame starting at input position `frameStart` (host samples since the reset) is
        next: what is due up to it is applied. */
    virtual void beginFrame (std::int64_t frameStart) noexcept = 0;

    /** No model plays, so no frame runs: what is queued is taken now, so that queues do not
        fill while nothing plays. */
    virtual void idle() noexcept = 0;

    /** The next frame's features, before the pitch shift; `input` holds the frame's window at
        its head, which stays there (the frame loop consumes the hop afterwards). */
    virtual AudioFeatures nextFeatures (const AudioFifo& input) noexcept = 0;
};
} // namespace klov
