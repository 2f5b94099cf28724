#include "engine/synthesis/FrameSynthesiser.h"

#include "engine/common/BufferSizing.h"
#include "engine/common/FiniteSamples.h"

#include <cmath>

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

} // namespace

FrameSynthesiser::FrameSynthesiser() = default;

void FrameSynthesiser::prepare (double hostSampleRate, int newHopSize)
{
    sampleRate = hostSampleRate;
    hopSize = newHopSize;
    setSizeIfDifferent (synthFrame, frameLength);
    setSizeIfDifferent (hostHop, hopSize);
}

void FrameSynthesiser::reset() noexcept
{
    noiseSynth.reset();
    harmonicSynth.reset();
    synthFrame.clear();
    hostHop.clear();
    outputResampler.reset();
}

const juce::AudioBuffer<float>& FrameSynthesiser::render (SynthesisControls& controls) noexcept
{
    synthesiseFrame (controls);

    resampleToHop();

    // Finite but huge controls can still overflow in the oscillator sums, the noise filter or
    // the interpolation. Such a hop is dropped for silence, and what it leaves behind in the
    // interpolator's history and the oscillators' glides goes with it.
    if (! klov::allFinite (hostHop.getReadPointer (0), static_cast<size_t> (hopSize)))
    {
        hostHop.clear();
        outputResampler.reset();
        harmonicSynth.reset();
    }
    return hostHop;
}

void FrameSynthesiser::resampleToHop() noexcept
{
    // The bounded form: rounding in the fractional position must never read past the frame.
    outputResampler.process (modelSampleRate / sampleRate, synthFrame.getReadPointer (0), hostHop.getWritePointer (0),
                             hopSize, frameLength, 0);
}

void FrameSynthesiser::synthesiseFrame (SynthesisControls& controls) noexcept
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
    for (int i = 0; i < frameLength; ++i)
        frame[i] = noise[(size_t) i] + harmonic[(size_t) i];
}

void FrameSynthesiser::silenceFrame() noexcept
{
    synthFrame.clear();
    // Its glides and phase may hold what made the frame unplayable: the next frame starts from
    // silence, as after a reset.
    harmonicSynth.reset();
}
} // namespace klov
