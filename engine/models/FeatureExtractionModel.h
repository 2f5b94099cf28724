#pragma once

#include "engine/common/FrameRecords.h"
#include "engine/models/ModelBase.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace klov
{
/** The feature-extraction model: 1024 samples of mono audio at 16000 Hz become one frame's
    pitch and power. Input tensor 0 takes the samples; the first float of output tensors 0 to 3,
    taken by position, gives the scaled pitch, the scaled power (dB × 0.0125 + 1), the pitch in Hz
    and the power in dB. A tensor there that does not hold floats is not touched.

    Built on the message thread; afterwards used only by the frame loop. */
class FeatureExtractionModel final : public ModelBase<juce::AudioBuffer<float>, AudioFeatures>
{
public:
    /** The interpreter's threads, the frame loop's own alone. XNNPACK splits each of the model's
        operators over its pool's threads, and its workers sleep between calls, but every call
        wakes them once per operator and each wake-up ends in a short spin: for a model this small
        (about 70 µs on one thread) four threads cost several times the processor time of one
        and finish no sooner. The builtin kernels run these operators on the calling thread
        whatever the count. */
    static constexpr int numThreads = 1;

    /** Builds from the embedded "extract_features_micro.tflite", which lives as long as the
        module. Allocates. */
    FeatureExtractionModel();

    /** Builds from a copy of another model file of the same contract. Allocates. */
    FeatureExtractionModel (const void* data, size_t numBytes);

    /** Copies channel 0 of `audio` (at most as many samples as input tensor 0 holds) into the
        model, runs it and overwrites all four fields of `features`. A failed inference is
        reported on standard error and the outputs are read all the same. Frame loop; allocates
        nothing. */
    void call (const juce::AudioBuffer<float>& audio, AudioFeatures& features) noexcept override;

private:
    FeatureExtractionModel (const void* data, size_t numBytes, Bytes bytes);

    static const TfLiteTensor* floatTensor (const TfLiteTensor* tensor) noexcept;

    const TfLiteTensor* input = nullptr;
    std::array<const TfLiteTensor*, 4> outputs {}; // scaled pitch, scaled power, Hz, dB
};
} // namespace klov
