// Per-frame cost of the synthesis DSP: one frame is 20 ms of audio (320 samples at 16000 Hz).
// The frame loop's budget is a whole frame, both synthesisers plus the model call, under 0.25 ms
// on one core.
#include "engine/synthesis/FilteredNoiseSynth.h"
#include "engine/synthesis/HarmonicSynth.h"
#include "engine/notes/MidiNoteSource.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
std::vector<float> harmonicWeights()
{
    std::vector<float> weights (60);
    for (size_t k = 0; k < weights.size(); ++k)
        weights[k] = 1.0f / static_cast<float> (k + 1);
    return weights;
}

std::vector<float> noiseMagnitudes()
{
    std::vector<float> magnitudes (FilteredNoiseSynth::numNoiseBands);
    for (size_t k = 0; k < magnitudes.size(); ++k)
        magnitudes[k] = 0.02f / static_cast<float> (k + 1);
    return magnitudes;
}

/** One frame of all 60 harmonics at the weights above per iteration, at the fundamental (Hz)
    that `nextFundamental` gives for that frame. */
template <typename NextFundamental>
void renderHarmonicFrames (benchmark::State& state, NextFundamental nextFundamental)
{
    HarmonicSynth synth (60, 320, 16000.0f);
    synth.reset();
    const auto weights = harmonicWeights();
    std::vector<float> harmonics;

    for (auto _ : state)
    {
        harmonics = weights;
        benchmark::DoNotOptimize (synth.render (harmonics, 0.5f, nextFundamental()).data());
    }
}

// A steady low note: all 60 harmonics below Nyquist, every oscillator sounding.
void harmonicSynthSteady (benchmark::State& state)
{
    renderHarmonicFrames (state, [] { return 110.0f; });
}
BENCHMARK (harmonicSynthSteady);

// A melody: the fundamental glides between frames across the playing range.
void harmonicSynthGliding (benchmark::State& state)
{
    const float melody[] = { 110.0f, 261.6f, 523.3f, 1046.5f, 196.0f, 2093.0f, 65.4f, 440.0f };
    size_t note = 0;
    renderHarmonicFrames (state, [&] { return melody[note++ % std::size (melody)]; });
}
BENCHMARK (harmonicSynthGliding);

// High notes: fewer harmonics lie below Nyquist, and the silent ones are skipped. 56320 Hz is the
// top of the range (note 127, wheel up, "PitchShift" +24).
void harmonicSynthHighNote (benchmark::State& state)
{
    renderHarmonicFrames (state, [&state] { return static_cast<float> (state.range (0)); });
}
BENCHMARK (harmonicSynthHighNote)->Arg (1000)->Arg (4000)->Arg (7902)->Arg (56320);

// Leaps between a sounding note and the top of the range: every other frame glides a sounding
// fundamental up to phases beyond the fast sine's range, where std::sin takes over.
void harmonicSynthLeapsBeyondFastRange (benchmark::State& state)
{
    bool high = false;
    renderHarmonicFrames (state, [&high] { return (high = ! high) ? 56320.0f : 7902.0f; });
}
BENCHMARK (harmonicSynthLeapsBeyondFastRange);

// For comparison: the same 320 × 60 oscillator bank with std::sin, scalar, in the same order.
void oscillatorBankWithStdSin (benchmark::State& state)
{
    std::vector<float> phases (320), output (320);
    std::vector<std::vector<float>> ramps (60, std::vector<float> (320, 0.01f));
    for (size_t n = 0; n < phases.size(); ++n)
        phases[n] = static_cast<float> (n + 1) * 0.0432f + 1.0f;

    for (auto _ : state)
    {
        for (size_t n = 0; n < 320; ++n)
        {
            float sum = 0.0f;
            for (size_t k = 0; k < 60; ++k)
                sum += std::sin (static_cast<float> (k + 1) * phases[n]) * ramps[k][n];
            output[n] = sum;
        }
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK (oscillatorBankWithStdSin);

void filteredNoiseSynth (benchmark::State& state)
{
    FilteredNoiseSynth synth;
    synth.reset();
    const auto magnitudes = noiseMagnitudes();

    for (auto _ : state)
        benchmark::DoNotOptimize (synth.render (magnitudes).data());
}
BENCHMARK (filteredNoiseSynth);

// Both synthesisers as the frame loop runs them.
void wholeSynthesisFrame (benchmark::State& state)
{
    HarmonicSynth harmonicSynth (60, 320, 16000.0f);
    FilteredNoiseSynth noiseSynth;
    harmonicSynth.reset();
    noiseSynth.reset();
    const auto weights = harmonicWeights();
    const auto magnitudes = noiseMagnitudes();
    std::vector<float> harmonics, frame (320);

    for (auto _ : state)
    {
        harmonics = weights;
        const auto& tone = harmonicSynth.render (harmonics, 0.5f, 220.0f);
        noiseSynth.computeImpulseResponse (magnitudes);
        noiseSynth.synthesize();
        const auto& noise = noiseSynth.getOutput();
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = noise[i] + tone[i];
        benchmark::DoNotOptimize (frame.data());
    }
}
BENCHMARK (wholeSynthesisFrame);

// One frame of the note source at 44100 Hz: a host block's worth of MIDI and the four envelope
// values queued, applied, and one hop of envelope advanced.
void midiNoteSourceFrame (benchmark::State& state)
{
    MidiNoteSource source;
    source.prepare (44100.0, 882);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 10);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 20);

    for (auto _ : state)
    {
        source.processMidi (midi);
        source.setAttack (0.1f);
        source.setDecay (0.1f);
        source.setSustain (0.8f);
        source.setRelease (0.3f);
        source.applyQueuedEvents();
        benchmark::DoNotOptimize (source.nextFeatures());
    }
}
BENCHMARK (midiNoteSourceFrame);
} // namespace
