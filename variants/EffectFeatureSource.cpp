#include "variants/EffectFeatureSource.h"

#include "engine/common/BufferSizing.h"
#include "engine/common/FeatureScaling.h"
#include "engine/models/FeatureExtractionModel.h"
#include "engine/pipeline/AudioFifo.h"
#include "engine/pipeline/InferencePipeline.h"
#include "engine/synthesis/FrameSynthesiser.h"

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

void EffectFeatureSource::prepare (double newSampleRate, int newFrameSize, int)
{
    sampleRate = newSampleRate;
    frameSize = newFrameSize;
    setSizeIfDifferent (hostWindow, frameSize);
    setSizeIfDifferent (analysisWindow, modelWindowSize);
}

void EffectFeatureSource::reset() noexcept
{
    hostWindow.clear();
    analysisWindow.clear();
    inputResampler.reset();
}

int EffectFeatureSource::inputNeededForFrame (int windowSize, int) const noexcept
{
    // The window ends with the frame's hop: the whole hop must be in.
    return windowSize;
}

int EffectFeatureSource::outputLead (int windowSize, int hopSize) const noexcept
{
    // Frame k hears the window that ends at (k + 1) × hop, which the input resampler delays by
    // its own lag (in input samples, here host samples): its pitch and power stand for the
    // window's centre, windowSize / 2 + lag − hop before k × hop. Its hop plays them, on average,
    // FrameSynthesiser::controlDelayInHops into the hop, so the hop starts earlier again by that.
    const auto inputLag = static_cast<double> (juce::WindowedSincInterpolator::getBaseLatency());
    const double centreBeforeFrameStart = 0.5 * windowSize + inputLag - hopSize;
    return static_cast<int> (std::lround (centreBeforeFrameStart + FrameSynthesiser::controlDelayInHops * hopSize));
}

AudioFeatures EffectFeatureSource::nextFeatures (const AudioFifo& input) noexcept
{
    // The window at the head of the queue is copied, not consumed: successive windows overlap by
    // all but one hop, and the frame consumes its hop at the end.
    input.read (hostWindow);

    resampleWindow();

    AudioFeatures analysed;
    featureModel->call (analysisWindow, analysed);
    keepFinite (analysed);
    return analysed;
}
void EffectFeatureSource::resampleWindow() noexcept
{
    // 1024 samples at 16000 Hz read at most ceil (1024 × rate / 16000) = frameSize host samples.
    // The interpolator keeps its history and fractional position from the previous window (one
    // hop earlier), so the first samples of each window are partly interpolated from where the
    // previous one ended; only a reset clears it.
    inputResampler.process (sampleRate / modelSampleRate, hostWindow.getReadPointer (0),
                            analysisWindow.getWritePointer (0), modelWindowSize, frameSize, 0);
}
} // namespace klov
