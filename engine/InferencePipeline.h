#pragma once

#include "engine/AudioFifo.h"
#include "engine/FilteredNoiseSynth.h"
#include "engine/FrameRecords.h"
#include "engine/HarmonicSynth.h"
#include "engine/MidiNoteSource.h"
#include "engine/ModelEntry.h"
#include "engine/PendingModelSlot.h"
#include "variants/Variant.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace klov
{
class FeatureExtractionModel;
class PredictControlsModel;

/** The engine between the host's audio thread and the neural synthesis.

    The audio thread pushes every host block (and, in the instrument, its MIDI) into the input
    queue and pulls finished blocks from the output queue. The frame loop, processFrames(), runs
    every 20 ms on this timer's thread (or on the audio thread when the host renders offline,
    with the timer stopped): while the input queue holds a whole analysis window (64 ms at the
    host rate) it takes one 20 ms frame's features (instrument: from the note source; effect:
    from the window at the head of the input queue, through the feature-extraction model), runs
    the timbre model, renders 320 samples at 16000 Hz, resamples them to one host-rate hop for
    the output queue and consumes one hop of input. In the instrument the input samples are
    never read: their count only paces the frames.

    Threads: message thread (or the host's setup thread) for construction, prepare, reset,
    loadModel and destruction; timer thread for processFrames; audio thread for pushInput and
    pullOutput. They meet only in the two lock-free queues, the note source's event queue, the
    published features, the parameters' atomic values and the model hand-over (an atomic slot
    and flag). The pipeline's own code takes no lock and allocates nothing once prepared (what
    the timbre model's operators do inside TensorFlow Lite is the model's); JUCE's timer locks
    its own mutex around each callback. */
class InferencePipeline : public juce::HighResolutionTimer
{
public:
    static constexpr double modelSampleRate = 16000.0;
    static constexpr int modelWindowSize = 1024; // analysis window at the model rate
    static constexpr int modelHopSize = 320;     // one frame at the model rate
    static constexpr int timerPeriodMs = 20;

    /** Timer stopped, no timbre model, sizes 0; builds the feature-extraction model. The
        variant chooses the frame's feature source. Message thread; allocates. */
    InferencePipeline (juce::AudioProcessorValueTreeState& parameters, Variant variant);

    /** Stops the timer (waiting for a running frame) before anything is freed. */
    ~InferencePipeline() override;

    /** Stops the timer, sizes the buffers for the host rate (only those whose size changes) and
        resets. frameSize = ceil (rate × 1024 / 16000), hopSize = (int) (rate × 320 / 16000).
        Message thread; allocates when a size changes. */
    void prepare (double sampleRate);

    /** Back to silence: state of the current model, synthesisers, buffers, both queues and both
        resamplers; the input queue is primed with one silent window, so the first frame loop
        produces one hop at once. Only while the frame loop is stopped. */
    void reset();

    /** Builds a timbre model from the entry's bytes (its own copy) on the calling thread and
        leaves it for the next frame loop to take, deleting a model that was left earlier and
        never taken. A model that does not build is reported on standard error and dropped, and
        the current and pending models stay as they were: returns false then. Message thread (or
        the host's setup thread); allocates. */
    bool loadModel (const ModelEntry& entry);

    /** The frame loop: takes over a pending model, applies the queued note events, then
        renders every whole window the input queue holds. Timer thread, or the audio thread
        with the timer stopped; no lock, no allocation (a replaced model is freed here). */
    void processFrames() noexcept;

    /** The timer's callback: processFrames, with denormals flushed to zero as on the audio
        thread. */
    void hiResTimerCallback() override;

    /** Starts the 20 ms timer; a timer already running at that period keeps its phase. */
    void startFrameTimer();

    /** Stops the timer started by startFrameTimer, waiting for a running frame to finish. When
        it was not started this takes no lock (JUCE's timer locks its mutexes even to stop a timer
        that is not running), so an offline block may call it every time. The thread that
        prepares or renders; not while startFrameTimer runs. */
    void stopFrameTimer();

    /** Audio thread, instrument: queues the block's MIDI, then the four envelope values, in the
        note source, then appends channel 0 of the block to the input queue (what does not fit
        is dropped). No lock, no allocation. */
    void pushInput (const juce::AudioBuffer<float>& block, const juce::MidiBuffer& midi) noexcept;

    /** Audio thread: appends channel 0 of the block to the input queue, what does not fit being
        dropped, and nothing else. The effect's block routine hands the frame loop its input this
        way; in the effect these samples are what the frame loop analyses. No lock, no
        allocation. */
    void appendInput (const juce::AudioBuffer<float>& block) noexcept;

    /** Audio thread: when the output queue holds a whole block, copies it into channel 0 and
        consumes it, and returns true; otherwise leaves the block untouched and returns false.

        In real time, output that has run short (or not started) restarts only with enough in
        hand to ride out the frame loop's unevenness without another gap: the host's largest
        block, plus two hops, because a tick that comes just before a whole window has arrived
        produces nothing and the next one makes up for it 20 ms later, plus half a hop for a
        tick that is late. Offline the frame loop runs inside each block, so a whole block is
        enough. */
    bool pullOutput (juce::AudioBuffer<float>& block, bool realtime = false) noexcept;

    /** The largest block the host will send, for the real-time restart above. Only while the
        audio thread is not processing. */
    void setMaximumBlockSize (int maximumBlockSize) noexcept;

    /** The latest frame's scaled pitch (after "PitchShift", before "InputPitch") and scaled
        power (before "InputGain"). Any thread. */
    float getCurrentPitchFeature() const noexcept { return currentPitchFeature.load(); }
    float getCurrentPowerFeature() const noexcept { return currentPowerFeature.load(); }

    /** Host-rate samples of one analysis window and of one hop; 0 until prepare. */
    int getFrameSize() const noexcept { return frameSize; }
    int getHopSize() const noexcept { return hopSize; }

    /** Samples waiting in the two queues. Any thread (a snapshot). */
    int getNumInputSamplesReady() const noexcept { return inputFifo.getNumReady(); }
    int getNumOutputSamplesReady() const noexcept { return outputFifo.getNumReady(); }

private:
    void takeOverPendingModel() noexcept;
    void renderFrame() noexcept;
    /** The frame's features from the variant's source, before the pitch shift. */
    AudioFeatures nextFrameFeatures() noexcept;
    /** The effect's source: the analysis window at the head of the input queue, left there,
        resampled to 1024 samples at 16000 Hz and given to the feature-extraction model. Defined
        with the effect's code, in variants/EffectFeatureSource.cpp. */
    AudioFeatures analyseInputWindow() noexcept;
    /** Harmonics plus filtered noise of the controls into synthFrame; controls that are not
        all finite give a silent frame. */
    void synthesiseFrame() noexcept;
    void silenceFrame() noexcept;
    float parameterValue (juce::StringRef parameterId) const noexcept;

    int frameSize = 0;
    int hopSize = 0;
    int largestBlock = 0;       // the host's largest block
    bool outputRunning = false; // audio thread: the last pull found a whole block
    double sampleRate = 0.0;
    std::atomic<float> currentPitchFeature { 0.0f };
    std::atomic<float> currentPowerFeature { 0.0f };
    std::atomic<bool> modelChanged { false };
    std::atomic<bool> frameTimerStarted { false };
    juce::AudioProcessorValueTreeState& parameters;
    const Variant variant;
    juce::WindowedSincInterpolator inputResampler;  // host rate to 16000 Hz (effect)
    juce::WindowedSincInterpolator outputResampler; // 16000 Hz to host rate, one hop per frame
    juce::AudioBuffer<float> hostWindow;            // 1 × frameSize
    juce::AudioBuffer<float> synthFrame;            // 1 × 320 at 16000 Hz
    juce::AudioBuffer<float> analysisWindow;        // 1 × 1024 at 16000 Hz
    juce::AudioBuffer<float> hostHop;               // 1 × hopSize
    AudioFifo inputFifo;
    AudioFifo outputFifo;
    std::unique_ptr<FeatureExtractionModel> featureModel;
    std::unique_ptr<PredictControlsModel> currentModel; // the frame loop's alone
    PendingModelSlot pendingModel;
    FilteredNoiseSynth noiseSynth;
    HarmonicSynth harmonicSynth { SynthesisControls::numHarmonics, modelHopSize, static_cast<float> (modelSampleRate) };
    AudioFeatures features;
    SynthesisControls controls;
    MidiNoteSource noteSource;

    JUCE_DECLARE_NON_COPYABLE (InferencePipeline)
};
} // namespace klov
