// What the built effect module sings of bright input: band-limited sawtooth and square waves,
// every harmonic up to 0.45 × the host rate, one steady note per semitone over four octaves.
// Everything above 8000 Hz must be gone before the analysis hears the input at 16000 Hz; what
// folds back from there lands between the true harmonics for some notes and makes the analysis
// hear another pitch or none.
//
// The output's pitch is measured independently of the engine (tests/support/PitchEstimation.h),
// blindly between 40 and 3200 Hz so that an octave error counts, on the output taken to 16000 Hz
// (the plug-in renders there, so nothing of it is lost) where the reported latency puts what the
// effect heard at each hop's window centre. The timbre is a user model that sings a sine at the
// pitch it is given, at the level of the power: a built-in model's timbre settles over the first
// few hundred milliseconds of a note, and a waveform that changes from period to period makes a
// difference function prefer twice the period, which would count hops sung right as an octave
// low.
#include "tests/support/BandLimitedWaves.h"
#include "tests/support/BlockRenderer.h"
#include "tests/support/PitchEstimation.h"
#include "tests/support/PluginHost.h"
#include "tests/support/SpectrumAnalysis.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/TimbreModelFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <iostream>

namespace
{
using klov::Variant;
using namespace klov::test;

constexpr int lowestNote = 36, highestNote = 84; // C2 to C6
constexpr double noteSeconds = 0.6;
constexpr double amplitude = 0.25; // of the fundamental: a sawtooth at about −13 dBFS RMS
constexpr double trackerRate = 16000.0;

/** The render taken to 16000 Hz: sample j of the result lies at host sample j × ratio − 100 (the
    interpolator's lag in input samples). */
juce::AudioBuffer<float> atTrackerRate (const juce::AudioBuffer<float>& render, double rate)
{
    const double ratio = rate / trackerRate;
    const int length = static_cast<int> (render.getNumSamples() / ratio) - 1;
    juce::AudioBuffer<float> result (1, length);
    juce::WindowedSincInterpolator interpolator;
    interpolator.process (ratio, render.getReadPointer (0), result.getWritePointer (0), length,
                          render.getNumSamples(), 0);
    return result;
}

struct NoteFollowing
{
    int note = 0;
    int hops = 0;   // hops whose window lies in the held part of the note
    int within = 0; // ... whose output is sung within 50 cents of the note
    double share() const { return hops > 0 ? static_cast<double> (within) / hops : 0.0; }
};

/** Hop k's window covers the input's [k hop − frameSize, k hop); its centre, k hop − frameSize / 2,
    is sung about the latency later (what delays the analysis on the way, the anti-aliasing filter
    and the resampler, is a few milliseconds and counted in the latency, so it only moves which
    hop is compared with which point of the input). A hop is held when its window lies wholly in
    one note, 0.1 s past its start and before its end. */
std::vector<NoteFollowing> followEveryNote (const juce::AudioBuffer<float>& output, double rate, int latency)
{
    const int hop = static_cast<int> (rate * 320 / 16000);
    const int frameSize = static_cast<int> (std::ceil (rate * 1024 / 16000));
    const auto noteLength = static_cast<int> (std::llround (noteSeconds * rate));
    const auto tracked = atTrackerRate (output, rate);
    const int window = static_cast<int> (0.04 * trackerRate);

    std::vector<NoteFollowing> notes;
    for (int note = lowestNote; note <= highestNote; ++note)
    {
        NoteFollowing following { note };
        const int on = (note - lowestNote) * noteLength, off = on + noteLength;
        for (int k = 0; k * hop < off + frameSize; ++k)
        {
            const int windowStart = k * hop - frameSize;
            if (windowStart < on + static_cast<int> (0.1 * rate) || k * hop > off)
                continue;
            ++following.hops;
            const double centre = (windowStart + frameSize / 2.0 + latency + 100.0) / (rate / trackerRate);
            const double sung = estimateFundamental (tracked, 0, static_cast<int> (centre) - window / 2, window,
                                                     trackerRate, 40.0, 3200.0);
            following.within += std::abs (cents (sung, midiNoteHz (note))) < 50.0 ? 1 : 0;
        }
        notes.push_back (following);
    }
    return notes;
}

struct BrightCase
{
    Waveform waveform;
    double rate;
};

void PrintTo (const BrightCase& brightCase, std::ostream* stream)
{
    *stream << nameOf (brightCase.waveform) << " at " << brightCase.rate << " Hz";
}

constexpr const char* sineTimbre = "sine-timbre";

class EffectBrightInput : public ::testing::TestWithParam<BrightCase>
{
protected:
    void SetUp() override
    {
        TimbreModelSpec spec;
        spec.amplitudeFollowsPowerLevel = true;
        spec.harmonicWeights.assign (60, 0.0f);
        spec.harmonicWeights[0] = 1.0f;
        spec.metadataJson = fixtureMetadata (sineTimbre);
        home.addModelFile ("Sine.tflite", makeTimbreModel (spec));
    }

    TemporaryHome home;
};

TEST_P (EffectBrightInput, EverySemitoneIsSungAtItsPitchInNearlyEveryHeldHop)
{
    const auto& [waveform, rate] = GetParam();
    const auto scale = semitoneScale (waveform, lowestNote, highestNote, noteSeconds, rate, amplitude);
    juce::AudioBuffer<float> input (2, static_cast<int> (scale.size() + rate));
    input.clear();
    for (int channel = 0; channel < 2; ++channel)
        input.copyFrom (channel, 0, scale.data(), static_cast<int> (scale.size()));

    auto plugin = loadPlugin (Variant::Effect, rate, 512);
    ASSERT_NE (plugin, nullptr);
    plugin->setNonRealtime (true);
    plugin->prepareToPlay (rate, 512);
    selectModel (*plugin, sineTimbre);
    setParameter (*plugin, "NoiseGain", 0.0f); // the noise part has no pitch to measure
    const auto output = processBlocks (*plugin, input, 512);
    const int latency = plugin->getLatencySamples();
    plugin->releaseResources();

    int hops = 0, within = 0;
    std::cout << nameOf (waveform) << " at " << static_cast<int> (rate) << " Hz, notes sung within 50 cents in"
              << " fewer than 98 % of their held hops:";
    for (const auto& following : followEveryNote (output, rate, latency))
    {
        SCOPED_TRACE (testing::Message() << "MIDI note " << following.note);
        ASSERT_GE (following.hops, 20); // 0.5 s held, a hop every 20 ms
        EXPECT_GE (following.share(), 0.98);
        if (following.share() < 0.98)
            std::cout << " " << following.note << ": " << std::fixed << std::setprecision (2) << following.share()
                      << std::defaultfloat;
        hops += following.hops;
        within += following.within;
    }
    std::cout << (hops == within ? " none" : "") << "; all hops " << std::fixed << std::setprecision (1)
              << 100.0 * within / std::max (hops, 1) << " %\n"
              << std::defaultfloat;
}

INSTANTIATE_TEST_SUITE_P (WaveformsAndRates, EffectBrightInput,
                          ::testing::Values (BrightCase { Waveform::sawtooth, 44100.0 },
                                             BrightCase { Waveform::sawtooth, 48000.0 },
                                             BrightCase { Waveform::sawtooth, 96000.0 },
                                             BrightCase { Waveform::square, 44100.0 },
                                             BrightCase { Waveform::square, 48000.0 },
                                             BrightCase { Waveform::square, 96000.0 }),
                          [] (const auto& testInfo) {
                              return std::string (testInfo.param.waveform == Waveform::sawtooth ? "Saw" : "Square")
                                     + std::to_string (static_cast<int> (testInfo.param.rate));
                          });
} // namespace
