#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace klov
{
/** The last step of the block routine: "OutputGain" (dB; -100 dB or less is silence), then
    JUCE's reverb with "ReverbSize", "ReverbDamping" and "ReverbWet" (dry 1, width 1, no freeze)
    over channel 0 of a mono block or channels 0 and 1 of a stereo one, then a guard that clears
    a block that is not finite. The parameters are read by ID at each block. */
class OutputStage
{
public:
    /** The parameter state outlives the stage. */
    explicit OutputStage (const juce::AudioProcessorValueTreeState& parameters);

    /** Sizes the reverb for the host rate (Hz). Not the audio thread; allocates. */
    void prepare (double sampleRate);

    /** Gain, reverb and guard over the whole block, in place. A block with any sample that is
        not finite afterwards is cleared and the reverb starts again from silence, so that its
        feedback does not keep what overflowed. Audio thread; no lock, no allocation. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

private:
    const juce::AudioProcessorValueTreeState& parameters;
    juce::Reverb reverb;

    JUCE_DECLARE_NON_COPYABLE (OutputStage)
};
} // namespace klov
