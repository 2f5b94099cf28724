#include "variants/EffectFeatureSource.h"

#include "engine/common/BufferSizing.h"
#include "engine/common/FeatureScaling.h"
#include "engine/models/FeatureExtractionModel.h"
#include "engine/pipeline/AudioFifo.h"
#include "engine/pipeline/InferencePipeline.h"
#include "engine/synthesis/FrameSynthesiser.h"

#include <algorithm>
#include <cmath>

namespace klov
{
namespace
{
constexpr double modelSampleRate = InferencePipeline::modelSampleRate;
constexpr int modelWindowSize = InferencePipeline::modelWindowSize;

/** The feature model's power floor, which silence reports: −80 dB, scaled power 0. */
constexpr float silentPowerDb = -80.0f;

/** What is not finite in an analysis is heard as nothing: an unknown pitch as 0 Hz, an unknown
    power as silence. The input step keeps the input finite and bounded, so this only guards the
    editor's display and the timbre model against an analysis that overflows all the same. */
void keepFinite (AudioFeatures& features) noexcept
{
    if (! std::isfinite (features.f0Hz))
        features.f0Hz = 0.0f;
    if (! std::isfinite (features.pwScaled) || ! std::isfinite (features.powerDb))
    {
        features.powerDb = silentPowerDb;
        features.pwScaled = powerDbToScaled (silentPowerDb);
    }
}

} // namespace

EffectFeatureSource::EffectFeatureSource() : featureModel (std::make_unique<FeatureExtractionModel>()) {}

EffectFeatureSource::~EffectFeatureSource() = default;

void EffectFeatureSource::prepare (double newSampleRate, int newFrameSize, int newHopSize)
{
    sampleRate = newSampleRate;
    frameSize = newFrameSize;
    hopSize = juce::jlimit (0, frameSize, newHopSize);
    inputFilter.prepare (sampleRate, hopSize);
    setSizeIfDifferent (hostWindow, frameSize);
    setSizeIfDifferent (filteredWindow, frameSize);
    setSizeIfDifferent (analysisWindow, modelWindowSize);
}

void EffectFeatureSource::reset() noexcept
{
    // The queue starts with the silence that the first window reaches back into: filtered, it is
    // silence too.
    hostWindow.clear();
    filteredWindow.clear();
    analysisWindow.clear();
    inputFilter.reset();
    inputResampler.reset();
}

int EffectFeatureSource::inputNeededForFrame (int windowSize, int) const noexcept
{
    // The window ends with the frame's hop: the whole hop must be in.
    return windowSize;
}

int EffectFeatureSource::outputLead (int windowSize, int hop) const noexcept
{
    // Frame k hears the window that ends at (k + 1) × hop: its pitch and power stand for the
    // window's centre, windowSize / 2 − hop before k × hop. Its hop plays them, on average,
    // FrameSynthesiser::controlDelayInHops into the hop, so the hop starts earlier again by that.
    const double centreBeforeFrameStart = 0.5 * windowSize - hop;
    return static_cast<int> (std::lround (centreBeforeFrameStart + FrameSynthesiser::controlDelayInHops * hop));
}

int EffectFeatureSource::analysisDelay (double rate) const noexcept
{
    // The window the model hears is the input low-passed, then resampled: each trails the input
    // by its constant delay in host samples (the interpolator's lag counts input samples).
    return AntiAliasingFilter::delayFor (rate) + juce::WindowedSincInterpolator::getBaseLatency();
}

AudioFeatures EffectFeatureSource::nextFeatures (const AudioFifo& input) noexcept
{
    // The window at the head of the queue is copied, not consumed: successive windows overlap by
    // all but one hop, and the frame consumes its hop at the end.
    input.read (hostWindow);

    filterNewestHop();
    resampleWindow();

    AudioFeatures analysed;
    featureModel->call (analysisWindow, analysed);
    keepFinite (analysed);
    return analysed;
}

void EffectFeatureSource::filterNewestHop() noexcept
{
    const int kept = frameSize - hopSize;
    float* filtered = filteredWindow.getWritePointer (0);
    std::copy (filtered + hopSize, filtered + frameSize, filtered);
    inputFilter.process (hostWindow.getReadPointer (0, kept), filtered + kept, hopSize);
}

void EffectFeatureSource::resampleWindow() noexcept
{
    // 1024 samples at 16000 Hz read at most ceil (1024 × rate / 16000) = frameSize host samples.
    // The interpolator keeps its history and fractional position from the previous window (one
    // hop earlier), so the first samples of each window are partly interpolated from where the
    // previous one ended; only a reset clears it.
    inputResampler.process (sampleRate / modelSampleRate, filteredWindow.getReadPointer (0),
                            analysisWindow.getWritePointer (0), modelWindowSize, frameSize, 0);
}
} // namespace klov
