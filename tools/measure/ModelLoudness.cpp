// klov_model_loudness: how loud the instrument plays each built-in timbre model, beside the
// power of the material the model was fitted to.
//
// Every model is played through the instrument's own processor (KLOVAudioProcessor, rendered
// offline at 48000 Hz with the default parameters: envelope 0.1 s attack and decay, sustain 1,
// no reverb): one held note per velocity and pitch, 4 s long. The output's RMS is measured
// over the held part within the training notes' length (0.3 to 1.2 s) and well beyond it (2 to
// 4 s). Beside it: the power the note's scaled power stands for (velocity / 127 on the 0..1
// scale of dB × 0.0125 + 1) and the material's quietest and loudest note (the model file's
// "mean_min_power_note" and "mean_max_power_note"; the material's loudest frame is 0 dB).
//
// The processor scans the user model folder when it is made: the program points HOME at a
// temporary folder of its own first, so that nothing of the user's is touched.

#include "engine/processor/PluginProcessor.h"
#include "variants/PluginVariants.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double holdSeconds = 4.0;
constexpr int velocities[]{127, 100, 64, 32};

double rmsDb (std::span<const float> samples)
{
    double sum = 0.0;
    for (const float s : samples)
        sum += static_cast<double> (s) * static_cast<double> (s);
    const double meanSquare = samples.empty() ? 0.0 : sum / static_cast<double> (samples.size());
    return 10.0 * std::log10 (std::max (meanSquare, 1e-20));
}

std::span<const float> between (const juce::AudioBuffer<float>& buffer, double from, double to)
{
    const auto first = static_cast<size_t> (from * sampleRate);
    const auto last = static_cast<size_t> (to * sampleRate);
    return {buffer.getReadPointer (0) + first, last - first};
}

juce::AudioBuffer<float> playHeldNote (KLOVAudioProcessor& processor, int note, int velocity)
{
    processor.prepareToPlay (sampleRate, blockSize); // offline: a reset, the model kept
    const auto numSamples = static_cast<int> (holdSeconds * sampleRate);
    juce::AudioBuffer<float> output (2, numSamples), block (2, blockSize);
    for (int start = 0; start < numSamples; start += blockSize)
    {
        juce::MidiBuffer midi;
        if (start == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (velocity)), 0);
        block.clear();
        processor.processBlock (block, midi);
        const int length = std::min (blockSize, numSamples - start);
        output.copyFrom (0, start, block, 0, 0, length);
    }
    return output;
}

int noteOf (double hz)
{
    return static_cast<int> (std::lround (69.0 + 12.0 * std::log2 (hz / 440.0)));
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto home = juce::File::createTempFile ("klov-loudness");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    {
        KLOVAudioProcessor processor (klov::makePluginVariant (klov::Variant::Instrument));
        processor.setNonRealtime (true);
        processor.prepareToPlay (sampleRate, blockSize);

        std::printf ("Output RMS (dBFS, one channel) of a held note through the instrument, beside the power its\n"
                     "velocity stands for and the material's quietest / loudest note (dB; loudest frame 0 dB)\n\n");
        std::printf ("| model     | note | quietest | loudest |");
        for (const int velocity : velocities)
            std::printf (" v%-3d (%5.1f) 0.3-1.2 s | 2-4 s |", velocity,
                         (static_cast<double> (velocity) / 127.0 - 1.0) / 0.0125);
        std::printf ("\n|-----------|------|----------|---------|");
        for (size_t i = 0; i < std::size (velocities); ++i)
            std::printf ("------------------------|-------|");
        std::printf ("\n");

        for (int index = 0; index < 11; ++index)
        {
            processor.setModel (index);
            const auto metadata = processor.getCurrentModelMetadata();
            const int low = noteOf (metadata.minPitchHz), high = noteOf (metadata.maxPitchHz);
            for (const int note : {low + 2, (low + high) / 2, high - 2})
            {
                std::printf ("| %-9s | %4d | %8.1f | %7.1f |",
                             processor.getModelLibrary().entries[static_cast<size_t> (index)].name.toRawUTF8(), note,
                             static_cast<double> (metadata.minPowerDb), static_cast<double> (metadata.maxPowerDb));
                for (const int velocity : velocities)
                {
                    const auto output = playHeldNote (processor, note, velocity);
                    std::printf ("                 %6.1f | %5.1f |", rmsDb (between (output, 0.3, 1.2)),
                                 rmsDb (between (output, 2.0, 4.0)));
                }
                std::printf ("\n");
                std::fflush (stdout);
            }
        }
        processor.releaseResources();
    }
    home.deleteRecursively();
    return 0;
}
