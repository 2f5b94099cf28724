#include "engine/pipeline/InferencePipeline.h"

#include "engine/parameters/FiniteParameters.h"
#include "engine/common/FiniteSamples.h"
#include "engine/common/FeatureScaling.h"
#include "engine/models/PredictControlsModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace klov
{
namespace
{
template <typename Sequence>
bool allFinite (const Sequence& values) noexcept
{
    return klov::allFinite (values.data(), values.size());
}

void reportModelThatDoesNotBuild (const juce::String& name)
{
    const auto line = "Failed to load model: " + name + "\n";
    std::fputs (line.toRawUTF8(), stderr);
    std::fflush (stderr);
}
} // namespace

InferencePipeline::InferencePipeline (juce::AudioProcessorValueTreeState& parameterState, FrameParts frameParts)
    : parameters (parameterState)
    , parts (std::move (frameParts))
{
    jassert (parts.features != nullptr && parts.input != nullptr);
}

InferencePipeline::~InferencePipeline()
{
    stopTimer();
}

void InferencePipeline::prepare (double newSampleRate, int maximumBlockSize)
{
    stopTimer();
    frameTimerStarted = false;

    sampleRate = newSampleRate > 0.0 ? newSampleRate : 0.0;
    // Products first, then the division, in double precision.
    frameSize = static_cast<int> (std::ceil (sampleRate * modelWindowSize / modelSampleRate));
    hopSize = static_cast<int> (sampleRate * modelHopSize / modelSampleRate);
    largestBlock = juce::jmax (1, maximumBlockSize);
    // Beyond the window's look back, the instrument's frame waits for the first sample of its
    // hop, the effect's for the whole hop; the effect's hop sounds earlier than the instrument's,
    // by how far its analysis trails the input and where its window's centre lies.
    const int inputWait = parts.features->inputNeededForFrame (frameSize, hopSize) - (frameSize - hopSize) - 1;
    latency = PipelineLatency::forStream (sampleRate, largestBlock, inputWait,
                                          parts.features->analysisDelay (sampleRate),
                                          parts.features->outputLead (frameSize, hopSize));

    synthesiser.prepare (sampleRate, hopSize);

    // The input queue holds the window's look back, the blocks that arrive while a frame waits
    // for its tick, and at least a second more, which a late frame loop works through; the
    // output queue what the frames render ahead of the output position: up to the latency, a
    // block and a hop.
    const int backlog = juce::jmax (latency.total, static_cast<int> (sampleRate));
    input.setCapacity (juce::jmax (AudioFifo::defaultCapacity, frameSize + 2 * largestBlock + backlog + 1));
    const int ahead = latency.total + 2 * largestBlock + 2 * hopSize;
    output.prepare (juce::jmax (AudioFifo::defaultCapacity, ahead + 1), latency.placement(), hopSize > 0);

    parts.features->prepare (sampleRate, frameSize, hopSize);
    reset();
}

void InferencePipeline::reset()
{
    if (currentModel != nullptr)
        currentModel->resetState();

    synthesiser.reset();

    // Frame 0's window ends with the stream's first hop and reaches back over silence.
    input.reset (frameSize - hopSize);
    output.reset();

    parts.features->reset();
    parts.input->reset();
    framesRendered = 0;
    frameLoopOwner.handToTimer();
}

bool InferencePipeline::loadModel (const ModelEntry& entry)
{
    auto model = std::make_unique<PredictControlsModel> (entry);
    if (! model->isValid())
    {
        reportModelThatDoesNotBuild (entry.name);
        return false;
    }

    pendingModel.exchange (std::move (model)); // a model never taken is deleted here
    modelChanged.store (true);
    return true;
}

void InferencePipeline::hiResTimerCallback()
{
    frameLoopOwner.runOnTimer ([this] {
        const juce::ScopedNoDenormals noDenormals;
        processFrames();
    });
}

void InferencePipeline::startFrameTimer()
{
    frameTimerStarted = true;
    if (getTimerInterval() != timerPeriodMs)
        startTimer (timerPeriodMs);
}

void InferencePipeline::stopFrameTimer()
{
    if (frameTimerStarted.exchange (false))
        stopTimer();
}

void InferencePipeline::takeOverPendingModel() noexcept
{
    // The flag is cleared before the slot is emptied, so a model stored after this take always
    // arrives with a fresh flag.
    if (! modelChanged.exchange (false))
        return;

    if (auto incoming = pendingModel.exchange (nullptr))
        currentModel = std::move (incoming); // the model it replaces is freed here, on this thread
}

void InferencePipeline::processFrames() noexcept
{
    takeOverPendingModel();

    auto& source = *parts.features;
    if (currentModel == nullptr || hopSize <= 0)
    {
        source.idle();
        return;
    }

    const int inputNeeded = source.inputNeededForFrame (frameSize, hopSize);
    while (input.getNumReady() >= inputNeeded)
    {
        // A frame that comes late is rendered all the same (the audio thread drops its samples):
        // the sound after a dropout goes on exactly as if the frame loop had kept up.
        source.beginFrame (framesRendered * hopSize);
        output.push (renderFrame());
        input.advance (hopSize);
        ++framesRendered;
    }
}

const juce::AudioBuffer<float>& InferencePipeline::renderFrame() noexcept
{
    features = parts.features->nextFeatures (input.getQueue());

    features.f0Hz = shiftFrequency (features.f0Hz, static_cast<int> (parameterValue ("PitchShift")));
    features.f0Scaled = hzToScaledMidi (features.f0Hz);

    currentPitchFeature.store (features.f0Scaled);
    currentPowerFeature.store (features.pwScaled);

    features.f0Scaled -= parameterValue ("InputPitch");
    features.pwScaled -= parameterValue ("InputGain");

    currentModel->call (features, controls);

    // A user model may produce infinities or NaNs; a state that is no longer finite would keep
    // the model silent forever, so it starts again from zeros.
    if (! allFinite (currentModel->getState()))
        currentModel->resetState();

    controls.amplitude *= parameterValue ("HarmonicGain");
    const float noiseGain = parameterValue ("NoiseGain");
    for (auto& magnitude : controls.noiseMagnitudes)
        magnitude *= noiseGain;

    return synthesiser.render (controls);
}

void InferencePipeline::processBlock (float* samples, int numSamples, const juce::MidiBuffer& midi,
                                      bool offline) noexcept
{
    if (offline)
        takeFrameLoopOver();
    else
        handFrameLoopToTimer();

    if (numSamples <= 0)
    {
        parts.input->take (samples, 0, midi, 0, true, input.getPosition());
        return;
    }

    // A block longer than announced goes in pieces the queues were sized for.
    for (int start = 0; start < numSamples; start += largestBlock)
    {
        const int count = juce::jmin (largestBlock, numSamples - start);
        parts.input->take (samples + start, count, midi, start, start + count >= numSamples, input.getPosition());
        input.append (samples + start, count);
        if (offline)
            processFrames();
        output.pull (samples + start, count);
    }
}

void InferencePipeline::pushInput (juce::AudioBuffer<float>& block, const juce::MidiBuffer& midi) noexcept
{
    parts.input->take (block.getWritePointer (0), block.getNumSamples(), midi, 0, true, input.getPosition());
    appendInput (block);
}

void InferencePipeline::appendInput (const juce::AudioBuffer<float>& block) noexcept
{
    input.append (block.getReadPointer (0), block.getNumSamples());
}

bool InferencePipeline::pullOutput (juce::AudioBuffer<float>& block) noexcept
{
    return output.pull (block.getWritePointer (0), block.getNumSamples());
}

float InferencePipeline::parameterValue (juce::StringRef parameterId) const noexcept
{
    return readParameter (parameters, parameterId);
}
} // namespace klov
