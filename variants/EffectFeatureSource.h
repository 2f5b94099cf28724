#pragma once

#include "engine/pipeline/FeatureSource.h"
#include "variants/AntiAliasingFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace klov
{
class FeatureExtractionModel;

/** The effect's frame features: the pitch and power heard in its input. For every frame the
    analysis window at the head of the input queue (the 64 ms that end with the frame's hop) is
    read without being consumed, low-passed below 8000 Hz, resampled to 1024 samples at
    16000 Hz and given to the feature-extraction model; what is not finite in the result is heard
    as nothing.

    Each frame's window starts one hop after the previous one's, as the frame loop consumes one
    hop per frame: only the newest hop of each window is filtered, onto the end of the filtered
    window that the previous frames left, so that every input sample passes the filter once. */
class EffectFeatureSource final : public FeatureSource
{
public:
    /** Builds the feature-extraction model. Message thread; allocates. */
    EffectFeatureSource();
    ~EffectFeatureSource() override;

    void prepare (double sampleRate, int frameSize, int hopSize) override;
    void reset() noexcept override;
    int inputNeededForFrame (int frameSize, int hopSize) const noexcept override;
    int outputLead (int frameSize, int hopSize) const noexcept override;
    int analysisDelay (double sampleRate) const noexcept override;
    void beginFrame (std::int64_t) noexcept override {}
    void idle() noexcept override {}
    AudioFeatures nextFeatures (const AudioFifo& input) noexcept override;

private:
    /** The window at 16000 Hz. Its own function, so that the compiler treats the interpolation
        loop apart from the code around it (inlined into nextFeatures it ran several per cent
        slower). */
    void resampleWindow() noexcept;

    /** The window as it is in the queue into filteredWindow: the older samples move on by a hop,
        the newest hop is filtered onto the end. */
    void filterNewestHop() noexcept;

    double sampleRate = 0.0;
    int frameSize = 0;
    int hopSize = 0;
    AntiAliasingFilter inputFilter;                // at the host rate, ahead of the resampler
    juce::WindowedSincInterpolator inputResampler; // host rate to 16000 Hz
    juce::AudioBuffer<float> hostWindow;           // 1 × frameSize, as read from the queue
    juce::AudioBuffer<float> filteredWindow;       // 1 × frameSize, the same window low-passed
    juce::AudioBuffer<float> analysisWindow;       // 1 × 1024 at 16000 Hz
    std::unique_ptr<FeatureExtractionModel> featureModel;

    JUCE_DECLARE_NON_COPYABLE (EffectFeatureSource)
};
} // namespace klov
