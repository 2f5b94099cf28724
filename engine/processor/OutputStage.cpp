#include "engine/processor/OutputStage.h"

#include "engine/common/FiniteSamples.h"
#include "engine/parameters/FiniteParameters.h"

#include <cmath>

namespace klov
{
OutputStage::OutputStage (const juce::AudioProcessorValueTreeState& parameterState) : parameters (parameterState) {}

void OutputStage::prepare (double sampleRate)
{
    reverb.setSampleRate (sampleRate);
}

void OutputStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    const float outputDb = readParameter (parameters, "OutputGain");
    buffer.applyGain (outputDb > -100.0f ? std::pow (10.0f, 0.05f * outputDb) : 0.0f);

    juce::Reverb::Parameters settings;
    settings.roomSize = readParameter (parameters, "ReverbSize");
    settings.damping = readParameter (parameters, "ReverbDamping");
    settings.wetLevel = readParameter (parameters, "ReverbWet");
    settings.dryLevel = 1.0f;
    settings.width = 1.0f;
    settings.freezeMode = 0.0f;
    reverb.setParameters (settings);

    if (numChannels == 1)
        reverb.processMono (buffer.getWritePointer (0), numSamples);
    else if (numChannels == 2)
        reverb.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples);

    // The frame loop already drops hops that are not finite; samples that are finite but huge
    // can still overflow in the gain or the reverb, whose feedback would then keep them.
    if (! allFinite (buffer))
    {
        buffer.clear();
        reverb.reset();
    }
}
} // namespace klov
