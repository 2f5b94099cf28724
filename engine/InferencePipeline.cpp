#include "engine/InferencePipeline.h"

#include "engine/FeatureExtractionModel.h"
#include "engine/FiniteParameters.h"
#include "engine/FiniteSamples.h"
#include "engine/PitchScaling.h"
#include "engine/PredictControlsModel.h"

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

bool isFinite (const SynthesisControls& controls) noexcept
{
    return std::isfinite (controls.amplitude) && std::isfinite (controls.f0Hz)
           && allFinite (controls.harmonicDistribution) && allFinite (controls.noiseMagnitudes);
}

void setSizeIfDifferent (juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (buffer.getNumChannels() != 1 || buffer.getNumSamples() != numSamples)
        buffer.setSize (1, numSamples);
}

void reportModelThatDoesNotBuild (const juce::String& name)
{
    const auto line = "Failed to load model: " + name + "\n";
    std::fputs (line.toRawUTF8(), stderr);
    std::fflush (stderr);
}
} // namespace

InferencePipeline::InferencePipeline (juce::AudioProcessorValueTreeState& parameterState, Variant pluginVariant)
    : parameters (parameterState)
    , variant (pluginVariant)
    , featureModel (std::make_unique<FeatureExtractionModel>())
{
}

InferencePipeline::~InferencePipeline()
{
    stopTimer();
}

void InferencePipeline::prepare (double newSampleRate)
{
    stopTimer();
    frameTimerStarted = false;

    sampleRate = newSampleRate > 0.0 ? newSampleRate : 0.0;
    // Products first, then the division, in double precision.
    frameSize = static_cast<int> (std::ceil (sampleRate * modelWindowSize / modelSampleRate));
    hopSize = static_cast<int> (sampleRate * modelHopSize / modelSampleRate);

    setSizeIfDifferent (hostWindow, frameSize);
    setSizeIfDifferent (analysisWindow, modelWindowSize);
    setSizeIfDifferent (synthFrame, modelHopSize);
    setSizeIfDifferent (hostHop, hopSize);

    noteSource.prepare (sampleRate, hopSize);
    reset();
}

void InferencePipeline::reset()
{
    if (currentModel != nullptr)
        currentModel->resetState();

    noiseSynth.reset();
    harmonicSynth.reset();

    hostWindow.clear();
    synthFrame.clear();
    analysisWindow.clear();
    hostHop.clear();

    // One silent window: the first frame loop after a reset produces a hop at once.
    inputFifo.reset();
    if (frameSize > 0)
        inputFifo.push (hostWindow);
    outputFifo.reset();
    outputRunning = false;

    inputResampler.reset();
    outputResampler.reset();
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
    const juce::ScopedNoDenormals noDenormals;
    processFrames();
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

    if (variant == Variant::Instrument)
        noteSource.applyQueuedEvents();

    if (currentModel == nullptr || hopSize <= 0)
        return;

    while (inputFifo.getNumReady() >= frameSize)
        renderFrame();
}

AudioFeatures InferencePipeline::nextFrameFeatures() noexcept
{
    return variant == Variant::Effect ? analyseInputWindow() : noteSource.nextFeatures();
}

void InferencePipeline::renderFrame() noexcept
{
    features = nextFrameFeatures();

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

    synthesiseFrame();

    // The bounded form: rounding in the fractional position must never read past the frame.
    outputResampler.process (modelSampleRate / sampleRate, synthFrame.getReadPointer (0), hostHop.getWritePointer (0),
                             hopSize, modelHopSize, 0);

    // Finite but huge controls can still overflow in the oscillator sums, the noise filter or
    // the interpolation. Such a hop is dropped for silence, and what it leaves behind in the
    // interpolator's history and the oscillators' glides goes with it.
    if (! allFinite (hostHop.getReadPointer (0), static_cast<size_t> (hopSize)))
    {
        hostHop.clear();
        outputResampler.reset();
        harmonicSynth.reset();
    }

    outputFifo.push (hostHop);
    inputFifo.advance (hopSize);
}

void InferencePipeline::synthesiseFrame() noexcept
{
    if (! isFinite (controls))
    {
        silenceFrame();
        return;
    }

    const auto& harmonic = harmonicSynth.render (controls.harmonicDistribution, controls.amplitude, controls.f0Hz);
    noiseSynth.computeImpulseResponse (controls.noiseMagnitudes);
    noiseSynth.synthesize();
    const auto& noise = noiseSynth.getOutput();

    auto* frame = synthFrame.getWritePointer (0);
    for (int i = 0; i < modelHopSize; ++i)
        frame[i] = noise[(size_t) i] + harmonic[(size_t) i];
}

void InferencePipeline::silenceFrame() noexcept
{
    synthFrame.clear();
    // Its glides and phase may hold what made the frame unplayable: the next frame starts from
    // silence, as after a reset.
    harmonicSynth.reset();
}

void InferencePipeline::pushInput (const juce::AudioBuffer<float>& block, const juce::MidiBuffer& midi) noexcept
{
    noteSource.processMidi (midi);
    noteSource.setAttack (parameterValue ("Attack"));
    noteSource.setDecay (parameterValue ("Decay"));
    noteSource.setSustain (parameterValue ("Sustain"));
    noteSource.setRelease (parameterValue ("Release"));
    appendInput (block);
}

void InferencePipeline::appendInput (const juce::AudioBuffer<float>& block) noexcept
{
    inputFifo.push (block);
}

bool InferencePipeline::pullOutput (juce::AudioBuffer<float>& block, bool realtime) noexcept
{
    const int numSamples = block.getNumSamples();
    const int needed = outputRunning || ! realtime ? numSamples
                                                   : juce::jmax (numSamples, largestBlock) + 2 * hopSize + hopSize / 2;
    if (numSamples <= 0 || outputFifo.getNumReady() < needed)
    {
        outputRunning = outputRunning && numSamples <= 0;
        return false;
    }

    outputFifo.read (block);
    outputFifo.advance (numSamples);
    outputRunning = true;
    return true;
}

void InferencePipeline::setMaximumBlockSize (int maximumBlockSize) noexcept
{
    largestBlock = juce::jmax (0, maximumBlockSize);
}

float InferencePipeline::parameterValue (juce::StringRef parameterId) const noexcept
{
    return readParameter (parameters, parameterId);
}
} // namespace klov
