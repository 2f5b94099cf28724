#pragma once

#include "engine/common/FrameRecords.h"
#include "engine/library/ModelEntry.h"
#include "engine/pipeline/FrameLoopOwner.h"
#include "engine/pipeline/FrameParts.h"
#include "engine/pipeline/InputTimeline.h"
#include "engine/pipeline/OutputTimeline.h"
#include "engine/pipeline/PendingModelSlot.h"
#include "engine/pipeline/PipelineLatency.h"
#include "engine/synthesis/FrameSynthesiser.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace klov
{
class PredictControlsModel;

/** The engine between the host's audio thread and the neural synthesis.

    The audio thread hands every host block (and, in the instrument, its MIDI) to the input side
    and takes the block's output from the output side. The frame loop, processFrames(), runs every
    5 ms on this timer's thread, or on the audio thread inside an offline block; it renders one
    20 ms frame at a time: the frame's features from the plug-in's feature source (the
    instrument's note source, or the effect's analysis of the window that ends with the frame's
    hop), the timbre model, 320 samples at 16000 Hz, resampled to one host-rate hop for the
    output queue. Each piece of a host block passes the plug-in's input step (the instrument's
    MIDI and envelope, the effect's input guard) before its samples enter the input queue.

    Timeline: frames lie on a grid anchored to the input stream (frame k covers input samples
    [k × hop, (k + 1) × hop) since the last reset), and frame k's hop is played at output
    positions k × hop + PipelineLatency::placement(), so that what the frame stands for comes out
    getLatencySamples() after it was in the input, in every mode: the instrument's frame k
    applies the note events at positions up to k × hop and sounds from there on; the effect's
    stands for the centre of the window it analysed, which lies before the frame's start, and
    that window trails the input by the delay of the filter and the resampler in front of the
    analysis; it sounds earlier by both (FeatureSource::analysisDelay, FeatureSource::outputLead).
    A frame that is not there when its output is due plays as silence, is counted as a dropout,
    and its samples are skipped when they come: the timeline never shifts.

    The pieces, in the order a frame passes them: the input side of the timeline (InputTimeline),
    the feature source, the timbre model, the frame's sound (FrameSynthesiser) and the output side
    of the timeline (OutputTimeline); FrameLoopOwner says who runs the loop.

    Threads: message thread (or the host's setup thread) for construction, prepare, reset,
    loadModel, the timer's start and stop and destruction; timer thread for processFrames; audio
    thread for processBlock (or pushInput, appendInput and pullOutput). The frame loop has one
    owner at a time: the timer, or the audio thread while the host renders offline (the timer
    keeps running and leaves it alone). They meet only in the two lock-free queues, the note
    source's event queue, a few atomics, the parameters' atomic values and the model hand-over
    (an atomic slot and flag). The pipeline's own code takes no lock and allocates nothing once
    prepared (what the timbre model's operators do inside TensorFlow Lite is the model's); JUCE's
    timer locks its own mutex around each callback. */
class InferencePipeline : public juce::HighResolutionTimer
{
public:
    static constexpr double modelSampleRate = FrameSynthesiser::modelSampleRate;
    static constexpr int modelWindowSize = 1024;                       // analysis window at the model rate
    static constexpr int modelHopSize = FrameSynthesiser::frameLength; // one frame at the model rate
    /** The frame loop's timer: a quarter of a frame, so that a frame whose input has come waits
        at most 5 ms for its tick. */
    static constexpr int timerPeriodMs = 5;

    /** Timer stopped, no timbre model, sizes 0; the frame's feature source and the block's input
        step are the plug-in's, and the pipeline's from now on. Message thread; allocates. */
    InferencePipeline (juce::AudioProcessorValueTreeState& parameters, FrameParts parts);

    /** Stops the timer (waiting for a running frame) before anything is freed. */
    ~InferencePipeline() override;

    /** Stops the timer, sizes the buffers and queues for the host rate and the largest block the
        host will send (only those whose size changes), fixes the latency and resets.
        frameSize = ceil (rate × 1024 / 16000), hopSize = (int) (rate × 320 / 16000). Message
        thread; allocates when a size changes. */
    void prepare (double sampleRate, int maximumBlockSize = 512);

    /** Back to silence at the start of the stream: state of the current model, synthesisers,
        buffers, both queues, the output resampler, the feature source (the note source applies
        its queued events, the effect's analysis clears its resampler), the input step and the
        stream positions. The input queue is primed with the silence before the stream that the
        first analysis window reaches back into. Only while the frame loop is stopped. */
    void reset();

    /** Builds a timbre model from the entry's bytes (its own copy) on the calling thread and
        leaves it for the next frame loop to take, deleting a model that was left earlier and
        never taken. A model that does not build is reported on standard error and dropped, and
        the current and pending models stay as they were: returns false then. Message thread (or
        the host's setup thread); allocates. */
    bool loadModel (const ModelEntry& entry);

    /** The frame loop: takes over a pending model, then renders every frame whose input is
        complete, letting the feature source apply what is due by each frame's start first.
        Without a model the feature source only takes what is queued. Its owner's thread (the timer, or the audio thread
        rendering offline); no lock, no allocation (a replaced model is freed here). */
    void processFrames() noexcept;

    /** The timer's callback: raises its thread's priority on the first call, then runs
        processFrames, with denormals flushed to zero as on the audio thread, unless the audio
        thread owns the frame loop. */
    void hiResTimerCallback() override;

    /** Starts the 5 ms timer; a timer already running at that period keeps its phase. */
    void startFrameTimer();

    /** Stops the timer started by startFrameTimer, waiting for a running frame to finish. When
        it was not started this takes no lock (JUCE's timer locks its mutexes even to stop a timer
        that is not running). The thread that prepares; not while startFrameTimer runs. */
    void stopFrameTimer();

    /** Audio thread: one host block's channel 0 through the pipeline, in place: its input (after
        the input step, which also takes the block's MIDI) in, its output out. Offline the
        block takes the frame loop over and runs it itself, so its output is complete; in real
        time the timer's frame loop must have kept up. A block longer than prepare announced goes
        through in pieces of that length. No lock, no allocation (offline it may wait for a timer
        callback in progress to finish). */
    void processBlock (float* samples, int numSamples, const juce::MidiBuffer& midi, bool offline) noexcept;

    /** Audio thread: channel 0 of the block through the input step (the instrument queues the
        block's MIDI and the envelope; the effect guards the samples, in place), then into the
        input queue. No lock, no allocation. */
    void pushInput (juce::AudioBuffer<float>& block, const juce::MidiBuffer& midi) noexcept;

    /** Audio thread: appends channel 0 of the block to the input queue and nothing else, past
        the input step. No lock, no allocation. */
    void appendInput (const juce::AudioBuffer<float>& block) noexcept;

    /** Audio thread: the block's output, into channel 0: the samples of the output timeline at
        the block's position, silence where they are not there yet (a dropout). Returns whether
        any sample came from a frame. No lock, no allocation. */
    bool pullOutput (juce::AudioBuffer<float>& block) noexcept;

    /** The audio thread takes the frame loop over for offline rendering, waiting for a timer
        callback in progress to finish; or hands it back to the timer. */
    void takeFrameLoopOver() noexcept { frameLoopOwner.takeOver(); }
    void handFrameLoopToTimer() noexcept { frameLoopOwner.handToTimer(); }
    bool isFrameLoopOnAudioThread() const noexcept { return frameLoopOwner.isOnAudioThread(); }

    /** The delay from input to output in host samples, fixed by prepare. */
    int getLatencySamples() const noexcept { return latency.total; }
    const PipelineLatency& getLatency() const noexcept { return latency; }

    /** Output blocks that came short since the last reset, and the samples they missed. Any
        thread. */
    int getNumDropouts() const noexcept { return output.getNumDropouts(); }
    std::int64_t getNumDroppedSamples() const noexcept { return output.getNumDroppedSamples(); }

    /** The priority the timer's thread got at its first callback; unchanged before that. */
    ThreadPriority getFrameLoopPriority() const noexcept { return frameLoopOwner.getTimerPriority(); }

    /** The latest frame's scaled pitch (after "PitchShift", before "InputPitch") and scaled
        power (before "InputGain"). Any thread. */
    float getCurrentPitchFeature() const noexcept { return currentPitchFeature.load(); }
    float getCurrentPowerFeature() const noexcept { return currentPowerFeature.load(); }

    /** Host-rate samples of one analysis window and of one hop; 0 until prepare. */
    int getFrameSize() const noexcept { return frameSize; }
    int getHopSize() const noexcept { return hopSize; }

    /** Samples waiting in the two queues. Any thread (a snapshot). */
    int getNumInputSamplesReady() const noexcept { return input.getNumReady(); }
    int getNumOutputSamplesReady() const noexcept { return output.getNumReady(); }

private:
    void takeOverPendingModel() noexcept;
    /** The next frame's hop at the host rate. */
    const juce::AudioBuffer<float>& renderFrame() noexcept;
    float parameterValue (juce::StringRef parameterId) const noexcept;

    int frameSize = 0;
    int hopSize = 0;
    int largestBlock = 512;  // the host's largest block, as prepare was told
    PipelineLatency latency; // fixed by prepare
    double sampleRate = 0.0;
    std::atomic<float> currentPitchFeature { 0.0f };
    std::atomic<float> currentPowerFeature { 0.0f };
    std::atomic<bool> modelChanged { false };
    std::atomic<bool> frameTimerStarted { false };
    FrameLoopOwner frameLoopOwner;

    std::int64_t framesRendered = 0; // the frame loop's: the next frame is this one

    juce::AudioProcessorValueTreeState& parameters;
    const FrameParts parts;
    InputTimeline input;
    OutputTimeline output;
    std::unique_ptr<PredictControlsModel> currentModel; // the frame loop's alone
    PendingModelSlot pendingModel;
    FrameSynthesiser synthesiser;
    AudioFeatures features;
    SynthesisControls controls;

    JUCE_DECLARE_NON_COPYABLE (InferencePipeline)
};
} // namespace klov
