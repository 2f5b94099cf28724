// What the built effect module does to audio, as a host hears it. Phrases that fluidsynth plays on
// General MIDI instruments (rendered at test time, stereo, at the host's rate) go through the
// loaded module; the pitch of what comes out is measured independently of the engine, with a
// double-precision difference function (tests/support/PitchEstimation.h), and compared with the
// pitch of what went in.
#include "tests/support/BlockRenderer.h"
#include "tests/support/FluidsynthRender.h"
#include "tests/support/PitchEstimation.h"
#include "tests/support/PluginHost.h"
#include "tests/support/RealtimeHost.h"
#include "tests/support/SpectrumAnalysis.h"
#include "tests/support/TemporaryHome.h"
#include "tools/modelmaker/Instruments.h"
#include "variants/AntiAliasingFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <limits>

namespace
{
using klov::Variant;
using namespace klov::test;

/** An instrument of the sound font, the notes it plays and the built-in model that re-sings it. */
struct Instrument
{
    const char* name;
    int program; // General MIDI, 0-based
    const char* model;
    std::vector<int> notes;
};

const Instrument violin { "Violin", 40, "Violin", { 55, 62, 67, 74, 79, 86 } };
const Instrument flute { "Flute", 73, "Flute", { 60, 67, 72, 79, 84, 91 } };
const Instrument cello { "Cello", 42, "Bassoon", { 36, 43, 48, 55, 60, 64 } };
const Instrument trumpet { "Trumpet", 56, "Trumpet", { 55, 60, 64, 67, 72, 77 } };
const Instrument clarinet { "Clarinet", 71, "Clarinet", { 50, 55, 62, 67, 74, 79 } };
const Instrument guitar { "NylonGuitar", 24, "Sitar", { 40, 45, 52, 57, 64, 69 } };

constexpr double noteSeconds = 0.5, noteSpacing = 0.75, firstNote = 0.3;

double nominalHz (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

/** The instrument's notes one after the other, each held half a second, a quarter second apart. */
std::vector<PhraseNote> phraseOf (const Instrument& instrument, double startSeconds = firstNote)
{
    std::vector<PhraseNote> notes;
    double on = startSeconds;
    for (const int note : instrument.notes)
    {
        notes.push_back ({ note, 100, on, on + noteSeconds });
        on += noteSpacing;
    }
    return notes;
}

double endOf (const std::vector<PhraseNote>& notes)
{
    return notes.back().offSeconds + 0.7;
}

juce::String timestampOf (const char* model)
{
    for (const auto& instrument : klov::tools::builtInInstruments())
        if (std::strcmp (instrument.name, model) == 0)
            return instrument.exportTime;
    ADD_FAILURE() << "no built-in model " << model;
    return {};
}

struct EffectSetup
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool offline = true;
    bool mono = false;
    const char* model = nullptr; // the first built-in model when null
};

/** The effect loaded and prepared as a host prepares it, its model selected as a restored project
    selects it. */
std::unique_ptr<juce::AudioPluginInstance> preparedEffect (const EffectSetup& setup)
{
    auto plugin = loadPlugin (Variant::Effect, setup.sampleRate, setup.blockSize);
    if (plugin == nullptr)
        return nullptr;
    if (setup.mono)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::mono());
        EXPECT_TRUE (plugin->setBusesLayout (layout));
    }
    plugin->setNonRealtime (setup.offline);
    plugin->prepareToPlay (setup.sampleRate, setup.blockSize);
    if (setup.model != nullptr)
        selectModel (*plugin, timestampOf (setup.model));
    return plugin;
}

/** The mono mix the effect analyses, 0.5 × (left + right) in the block routine's order. */
juce::AudioBuffer<float> monoMix (const juce::AudioBuffer<float>& stereo)
{
    juce::AudioBuffer<float> mix (1, stereo.getNumSamples());
    for (int i = 0; i < stereo.getNumSamples(); ++i)
        mix.setSample (0, i, stereo.getSample (0, i) * 0.5f + stereo.getSample (1, i) * 0.5f);
    return mix;
}

double levelDb (const juce::AudioBuffer<float>& audio, int channel, int start, int length)
{
    start = std::clamp (start, 0, audio.getNumSamples());
    length = std::clamp (length, 0, audio.getNumSamples() - start);
    const auto level = rms (std::span<const float> (audio.getReadPointer (channel) + start, (size_t) length));
    return 20.0 * std::log10 (std::max (level, 1e-12));
}

// ---- Pitch following ---------------------------------------------------------------------------------

/** Where the output of a hop meets the input it was made from. Hop k's window covers the input's
    [k hop − frameSize, k hop); the input's low-pass and interpolator delay it by their constant
    delays in host samples, so its centre is at k hop − frameSize / 2 − that delay. What the
    effect hears there it sings the reported latency later. */
struct HopGeometry
{
    HopGeometry (double rate, int latencySamples)
        : hop (static_cast<int> (rate * 320 / 16000))
        , frameSize (static_cast<int> (std::ceil (rate * 1024 / 16000)))
        , analysisDelay (klov::AntiAliasingFilter::delayFor (rate) + juce::WindowedSincInterpolator::getBaseLatency())
        , latency (latencySamples)
    {
    }

    double inputCentre (int k) const { return k * hop - frameSize / 2.0 - analysisDelay; }
    double outputCentre (int k) const { return inputCentre (k) + latency; }

    int hop, frameSize, analysisDelay, latency;
};

struct Following
{
    int inputVoiced = 0; // hops made from a held, audible note
    int voiced = 0;      // ... whose output is steady and audible too: the hops compared
    int within = 0;      // ... whose output is within 50 cents of the input
    double medianCents = 0.0, worstCents = 0.0;
    double share() const { return voiced > 0 ? static_cast<double> (within) / voiced : 0.0; }
    double steadyShare() const { return inputVoiced > 0 ? static_cast<double> (voiced) / inputVoiced : 0.0; }
};

/** Compares the output's pitch hop by hop with the input's, `shift` semitones apart. A hop is
    voiced when the input window it was made from lies in the held part of a note (from 0.15 s
    after the note-on to 0.05 s before its note-off) and is louder than −60 dBFS, and when the
    output around it is louder than −50 dBFS and steady (its two halves within 6 dB of each
    other): a timbre model that makes a note swell in over a few frames has no pitch to measure
    until it has. The input's pitch is searched within a semitone and a half of the note played;
    the output's blindly between 40 and 3200 Hz, so an octave error counts as one. Both over
    40 ms around their centres. */
Following measureFollowing (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                            double rate, int latency, const std::vector<PhraseNote>& notes, int shift = 0)
{
    const HopGeometry geometry (rate, latency);
    const auto mix = monoMix (input);
    const int window = static_cast<int> (0.04 * rate);
    std::vector<double> errors;
    Following result;

    for (int k = 0; geometry.outputCentre (k) + window < output.getNumSamples(); ++k)
    {
        const double inputSeconds = geometry.inputCentre (k) / rate;
        const auto playing = std::find_if (notes.begin(), notes.end(), [&] (const PhraseNote& note) {
            return inputSeconds >= note.onSeconds + 0.15 && inputSeconds <= note.offSeconds - 0.05;
        });
        const int inputStart = static_cast<int> (geometry.inputCentre (k)) - window / 2;
        if (playing == notes.end() || levelDb (mix, 0, inputStart, window) < -60.0)
            continue;
        ++result.inputVoiced;

        const int outputStart = static_cast<int> (geometry.outputCentre (k)) - window / 2;
        const double firstHalf = levelDb (output, 0, outputStart, window / 2);
        const double secondHalf = levelDb (output, 0, outputStart + window / 2, window / 2);
        if (levelDb (output, 0, outputStart, window) < -50.0 || std::abs (firstHalf - secondHalf) > 6.0)
            continue;

        const double nominal = nominalHz (playing->note);
        const double semitoneAndAHalf = std::pow (2.0, 1.5 / 12.0);
        const double reference =
            estimateFundamental (mix, 0, inputStart, window, rate, nominal / semitoneAndAHalf, nominal * semitoneAndAHalf);
        const double heard = estimateFundamental (output, 0, outputStart, window, rate, 40.0, 3200.0);

        const double error = std::abs (cents (heard, reference) - 100.0 * shift);
        errors.push_back (std::isfinite (error) ? error : 1e9);
        ++result.voiced;
        result.within += errors.back() < 50.0 ? 1 : 0;
    }

    if (! errors.empty())
    {
        std::sort (errors.begin(), errors.end());
        result.medianCents = errors[errors.size() / 2];
        result.worstCents = errors.back();
    }
    return result;
}

void report (const char* what, const Instrument& instrument, double rate, const Following& following)
{
    const auto precision = std::cout.precision();
    std::cout << what << " " << std::left << std::setw (12) << instrument.name << std::right << std::setw (6)
              << static_cast<int> (rate) << " Hz (model " << instrument.model << "): " << following.inputVoiced
              << " voiced input hops, " << following.voiced << " with steady output; " << std::fixed
              << std::setprecision (1) << 100.0 * following.share() << " % within 50 cents, median "
              << following.medianCents << " cents, worst " << following.worstCents << " cents\n"
              << std::defaultfloat << std::setprecision (static_cast<int> (precision));
}

/** What every comparison of pitches asks: nearly every voiced hop compared, 95 % of them
    within 50 cents. */
void expectFollowing (const Following& following)
{
    EXPECT_GE (following.inputVoiced, 80); // six notes held 0.3 s each, 50 hops a second
    EXPECT_GE (following.steadyShare(), 0.9);
    EXPECT_GE (following.share(), 0.95);
}

struct FollowingCase
{
    const Instrument* instrument;
    double sampleRate;
};

void PrintTo (const FollowingCase& followingCase, std::ostream* stream)
{
    *stream << followingCase.instrument->name << " at " << followingCase.sampleRate;
}

class EffectPitchFollowing : public ::testing::TestWithParam<FollowingCase>
{
protected:
    TemporaryHome home;
};

TEST_P (EffectPitchFollowing, TheOutputSingsThePitchOfTheInput)
{
    const auto& [instrument, rate] = GetParam();
    const auto notes = phraseOf (*instrument);
    const auto input = renderWithFluidsynth (instrument->program, notes, endOf (notes), rate);
    ASSERT_GT (input.getMagnitude (0, 0, input.getNumSamples()), 0.01f);

    auto plugin = preparedEffect ({ .sampleRate = rate, .model = instrument->model });
    ASSERT_NE (plugin, nullptr);
    setParameter (*plugin, "NoiseGain", 0.0f); // the noise part has no pitch to measure
    const auto output = processBlocks (*plugin, input, 512);

    const auto following = measureFollowing (input, output, rate, plugin->getLatencySamples(), notes);
    report ("pitch following", *instrument, rate, following);
    expectFollowing (following);
}

INSTANTIATE_TEST_SUITE_P (
    Instruments, EffectPitchFollowing,
    ::testing::Values (FollowingCase { &violin, 44100.0 }, FollowingCase { &violin, 48000.0 },
                       FollowingCase { &flute, 44100.0 }, FollowingCase { &flute, 48000.0 },
                       FollowingCase { &cello, 44100.0 }, FollowingCase { &cello, 48000.0 },
                       FollowingCase { &trumpet, 44100.0 }, FollowingCase { &trumpet, 48000.0 },
                       FollowingCase { &clarinet, 44100.0 }, FollowingCase { &clarinet, 48000.0 },
                       FollowingCase { &guitar, 44100.0 }, FollowingCase { &guitar, 48000.0 }),
    [] (const auto& testInfo) {
        return std::string (testInfo.param.instrument->name) + std::to_string (static_cast<int> (testInfo.param.sampleRate));
    });

class EffectSound : public ::testing::Test
{
protected:
    TemporaryHome home; // no user models
};

TEST_F (EffectSound, PitchShiftOfTwelveSingsAnOctaveAbove)
{
    for (const auto& [instrument, rate] : { FollowingCase { &violin, 48000.0 }, FollowingCase { &cello, 44100.0 } })
    {
        SCOPED_TRACE (instrument->name);
        const auto notes = phraseOf (*instrument);
        const auto input = renderWithFluidsynth (instrument->program, notes, endOf (notes), rate);
        auto plugin = preparedEffect ({ .sampleRate = rate, .model = instrument->model });
        ASSERT_NE (plugin, nullptr);
        setParameter (*plugin, "NoiseGain", 0.0f);
        setParameter (*plugin, "PitchShift", 12.0f);
        const auto following =
            measureFollowing (input, processBlocks (*plugin, input, 512), rate, plugin->getLatencySamples(), notes, 12);
        report ("an octave up", *instrument, rate, following);
        expectFollowing (following);
    }
}

// ---- Silence -------------------------------------------------------------------------------------------

TEST_F (EffectSound, ARestInThePhraseIsSilentOnceTheInputIsAndTheLatencyHasPassed)
{
    // Three notes, a rest of 2.2 s, two more notes.
    std::cout << "rest: input below -80 dBFS after its last note-off / output below -60 dBFS after the input / "
                 "loudest 20 ms of output from then on (the reported latency on) to the next note-on\n";
    for (const auto& [instrument, rate] :
         { FollowingCase { &violin, 48000.0 }, FollowingCase { &trumpet, 44100.0 }, FollowingCase { &guitar, 48000.0 } })
    {
        SCOPED_TRACE (instrument->name);
        auto notes = phraseOf (*instrument);
        notes.resize (3);
        const double restFrom = notes.back().offSeconds, restTo = restFrom + 2.2;
        for (int i = 3; i < 5; ++i)
            notes.push_back ({ instrument->notes[(size_t) i], 100, restTo + (i - 3) * noteSpacing,
                               restTo + (i - 3) * noteSpacing + noteSeconds });
        const auto input = renderWithFluidsynth (instrument->program, notes, endOf (notes), rate);
        auto plugin = preparedEffect ({ .sampleRate = rate, .model = instrument->model });
        ASSERT_NE (plugin, nullptr);
        const auto output = processBlocks (*plugin, input, 512);
        const auto mix = monoMix (input);

        // 10 ms steps through the rest.
        const int step = static_cast<int> (rate / 100);
        const int from = static_cast<int> (restFrom * rate), to = static_cast<int> (restTo * rate);
        int inputSilentAt = from;
        for (int at = from; at + step <= to; at += step)
            if (levelDb (mix, 0, at, step) > -80.0)
                inputSilentAt = at + step;
        ASSERT_LT (inputSilentAt + rate, to) << "the input's release lasts too long for this rest";

        int outputSilentAt = inputSilentAt;
        for (int at = inputSilentAt; at + step <= to; at += step)
            if (std::max (levelDb (output, 0, at, step), levelDb (output, 1, at, step)) > -60.0)
                outputSilentAt = at + step;

        // From the reported latency on, every 20 ms of output up to the next note-on.
        const int latency = plugin->getLatencySamples();
        double loudest = -240.0;
        for (int at = inputSilentAt + latency; at + 2 * step <= to; at += step)
            loudest = std::max ({ loudest, levelDb (output, 0, at, 2 * step), levelDb (output, 1, at, 2 * step) });

        std::cout << "  " << std::left << std::setw (12) << instrument->name << std::right << std::setw (6)
                  << static_cast<int> (rate) << " Hz: " << std::fixed << std::setprecision (0)
                  << 1000.0 * (inputSilentAt - from) / rate << " ms / " << 1000.0 * (outputSilentAt - inputSilentAt) / rate
                  << " ms / " << std::setprecision (1) << loudest << " dBFS\n"
                  << std::defaultfloat;
        EXPECT_LT (loudest, -60.0);
        EXPECT_LE (outputSilentAt - inputSilentAt, latency);
        // The phrase sounds before and after the rest: 0.2 s into a note, heard the latency later.
        EXPECT_GT (levelDb (output, 0, static_cast<int> ((notes[1].onSeconds + 0.2) * rate) + latency, step), -50.0);
        EXPECT_GT (levelDb (output, 0, static_cast<int> ((notes[3].onSeconds + 0.2) * rate) + latency, step), -50.0);
    }
}

TEST_F (EffectSound, TheDryInputIsNeverHeard)
{
    // With both synthesis gains at 0 nothing may come out, however loud the input: the input only
    // drives the analysis.
    const auto notes = phraseOf (trumpet);
    auto input = renderWithFluidsynth (trumpet.program, notes, endOf (notes), 44100.0);
    input.applyGain (4.0f); // well above full scale
    for (const float wet : { 0.0f, 0.6f })
    {
        auto plugin = preparedEffect ({ .sampleRate = 44100.0, .model = trumpet.model });
        ASSERT_NE (plugin, nullptr);
        setParameter (*plugin, "HarmonicGain", 0.0f);
        setParameter (*plugin, "NoiseGain", 0.0f);
        setParameter (*plugin, "ReverbWet", wet);
        const auto output = processBlocks (*plugin, input, 441);
        EXPECT_EQ (output.getMagnitude (0, 0, output.getNumSamples()), 0.0f) << "reverb wet " << wet;
        EXPECT_EQ (output.getMagnitude (1, 0, output.getNumSamples()), 0.0f) << "reverb wet " << wet;
    }
}

// ---- Channels --------------------------------------------------------------------------------------------

TEST_F (EffectSound, BothStereoChannelsCarryTheSoundOfTheMonoMix)
{
    // Different instruments left and right: the output is made from their mix, 0.5 × (L + R),
    // the same on both channels, and exactly what a mono instance makes of that mix.
    constexpr double rate = 44100.0;
    const auto left = renderWithFluidsynth (violin.program, phraseOf (violin), 4.0, rate);
    const auto right = renderWithFluidsynth (flute.program, phraseOf (flute, 0.5), 4.0, rate);
    juce::AudioBuffer<float> stereo (2, left.getNumSamples());
    stereo.copyFrom (0, 0, left, 0, 0, left.getNumSamples());
    stereo.copyFrom (1, 0, right, 1, 0, left.getNumSamples());

    auto stereoEffect = preparedEffect ({ .sampleRate = rate });
    auto monoEffect = preparedEffect ({ .sampleRate = rate, .mono = true });
    ASSERT_NE (stereoEffect, nullptr);
    ASSERT_NE (monoEffect, nullptr);
    const auto stereoOutput = processBlocks (*stereoEffect, stereo, 512);
    const auto monoOutput = processBlocks (*monoEffect, monoMix (stereo), 512);

    const auto length = sizeof (float) * static_cast<size_t> (stereo.getNumSamples());
    ASSERT_GT (stereoOutput.getMagnitude (0, 0, stereo.getNumSamples()), 0.01f);
    EXPECT_EQ (std::memcmp (stereoOutput.getReadPointer (0), stereoOutput.getReadPointer (1), length), 0);
    EXPECT_EQ (std::memcmp (stereoOutput.getReadPointer (0), monoOutput.getReadPointer (0), length), 0);
}

TEST_F (EffectSound, MonoInAndOutFollowsThePitchToo)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        const auto notes = phraseOf (clarinet);
        const auto input = renderWithFluidsynth (clarinet.program, notes, endOf (notes), rate);
        auto plugin = preparedEffect ({ .sampleRate = rate, .mono = true, .model = clarinet.model });
        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (plugin->getMainBusNumInputChannels(), 1);
        EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 1);
        setParameter (*plugin, "NoiseGain", 0.0f);
        setParameter (*plugin, "ReverbWet", 0.2f); // the reverb runs in mono
        const auto mono = monoMix (input);
        const auto output = processBlocks (*plugin, mono, 512);
        ASSERT_TRUE (allFinite (output));

        juce::AudioBuffer<float> asStereo (2, mono.getNumSamples());
        asStereo.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
        asStereo.copyFrom (1, 0, mono, 0, 0, mono.getNumSamples());
        const auto following = measureFollowing (asStereo, output, rate, plugin->getLatencySamples(), notes);
        report ("mono", clarinet, rate, following);
        expectFollowing (following);
    }
}

// ---- Latency, determinism and input no instrument makes ----------------------------------------------

TEST_F (EffectSound, ReportsTheSameLatencyInBothModes)
{
    // What real time needs, as in the instrument, how far the analysis trails its input (the
    // anti-aliasing filter and the resampler, about 4 ms) and where its window's centre lies
    // before the frame it ends (about 27 ms): at 48000 Hz and the usual blocks 88 ms, not the
    // instrument's 64.
    for (const auto& [rate, latency] : { std::pair { 44100.0, 3937 }, std::pair { 48000.0, 4230 } })
    {
        for (const bool offline : { false, true })
        {
            auto plugin = preparedEffect ({ .sampleRate = rate, .offline = offline });
            ASSERT_NE (plugin, nullptr);
            EXPECT_EQ (plugin->getLatencySamples(), latency) << rate;
            plugin->releaseResources();
        }
    }
}

TEST_F (EffectSound, TwoBouncesOfTheSameInputAreBitIdentical)
{
    constexpr double rate = 44100.0;
    const auto input = renderWithFluidsynth (violin.program, phraseOf (violin), 5.0, rate);
    const auto bounce = [&] {
        auto plugin = preparedEffect ({ .sampleRate = rate, .blockSize = 1000, .model = violin.model });
        setParameter (*plugin, "ReverbWet", 0.3f);
        setParameter (*plugin, "PitchShift", -5.0f);
        return processBlocks (*plugin, input, 37); // noise and reverb on, odd blocks
    };
    const auto first = bounce();
    const auto second = bounce();
    ASSERT_GT (first.getMagnitude (0, 0, first.getNumSamples()), 0.01f);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (std::memcmp (first.getReadPointer (channel), second.getReadPointer (channel),
                                sizeof (float) * static_cast<size_t> (first.getNumSamples())),
                   0);
}

/** Spoils part of a phrase as a broken upstream plug-in might. */
struct HostileInput
{
    const char* name;
    void (*spoil) (juce::AudioBuffer<float>&, double rate);
};

void fill (juce::AudioBuffer<float>& audio, int channel, double fromSeconds, double toSeconds, double rate,
           float (*value) (int))
{
    for (int i = static_cast<int> (fromSeconds * rate); i < static_cast<int> (toSeconds * rate); ++i)
        audio.setSample (channel, i, value (i));
}

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float largest = std::numeric_limits<float>::max();

const HostileInput hostileInputs[] {
    { "NaN every 97th sample on the left", [] (auto& a, double r) {
         fill (a, 0, 0.2, 1.5, r, [] (int i) { return i % 97 == 0 ? nan : 0.3f; });
     } },
    { "infinities on both channels", [] (auto& a, double r) {
         fill (a, 0, 0.5, 0.6, r, [] (int) { return infinity; });
         fill (a, 1, 0.5, 0.7, r, [] (int) { return -infinity; });
     } },
    { "plus and minus 1e30", [] (auto& a, double r) {
         fill (a, 0, 0.4, 1.0, r, [] (int i) { return i % 2 == 0 ? 1e30f : -1e30f; });
         fill (a, 1, 0.4, 1.0, r, [] (int i) { return i % 3 == 0 ? -1e30f : 1e30f; });
     } },
    { "the largest floats", [] (auto& a, double r) {
         fill (a, 0, 0.3, 1.2, r, [] (int i) { return i % 50 < 25 ? largest : -largest; });
         fill (a, 1, 0.3, 1.2, r, [] (int) { return largest; });
     } },
    { "denormals only", [] (auto& a, double r) {
         for (int channel = 0; channel < 2; ++channel)
             fill (a, channel, 0.0, 1.5, r, [] (int i) { return (i % 2 == 0 ? 1.0f : -1.0f) * 1e-40f * static_cast<float> (i % 7); });
     } },
};

TEST_F (EffectSound, NothingThatIsNotFiniteEverComesOut)
{
    constexpr double rate = 48000.0;
    const auto notes = phraseOf (violin);
    const auto clean = renderWithFluidsynth (violin.program, notes, endOf (notes), rate);
    for (const auto& hostile : hostileInputs)
    {
        SCOPED_TRACE (hostile.name);
        auto input = clean;
        hostile.spoil (input, rate);
        auto plugin = preparedEffect ({ .sampleRate = rate, .model = violin.model });
        ASSERT_NE (plugin, nullptr);
        setParameter (*plugin, "ReverbWet", 0.5f); // whose feedback would keep anything it is given
        const auto output = processBlocks (*plugin, input, 512);
        EXPECT_TRUE (allFinite (output));
        // The last notes, long after the spoilt stretch, sound as usual.
        EXPECT_GT (levelDb (output, 0, static_cast<int> ((notes[4].onSeconds + 0.2) * rate), 4800), -50.0);
    }

    // All of it at once, in real time, where the timer thread runs the frame loop.
    auto input = clean;
    for (const auto& hostile : hostileInputs)
        hostile.spoil (input, rate);
    auto plugin = preparedEffect ({ .sampleRate = rate, .offline = false, .model = violin.model });
    ASSERT_NE (plugin, nullptr);
    setParameter (*plugin, "ReverbWet", 0.5f);
    RealtimePlay play;
    play.sampleRate = rate;
    play.seconds = input.getNumSamples() / rate;
    play.input = &input;
    const auto played = playInRealTime (*plugin, play);
    plugin->releaseResources();
    EXPECT_TRUE (played.allFinite);
}

// ---- Real time --------------------------------------------------------------------------------------------

TEST_F (EffectSound, InRealTimeAHeldNoteIsSungAtItsPitch)
{
    for (const auto& [rate, instrument, note] :
         { std::tuple { 44100.0, &clarinet, 62 }, std::tuple { 48000.0, &violin, 67 } })
    {
        SCOPED_TRACE (instrument->name);
        const std::vector<PhraseNote> held { { note, 100, 0.2, 2.6 } };
        const auto input = renderWithFluidsynth (instrument->program, held, 3.0, rate);
        auto plugin = preparedEffect ({ .sampleRate = rate, .offline = false, .model = instrument->model });
        ASSERT_NE (plugin, nullptr);
        setParameter (*plugin, "NoiseGain", 0.0f);

        RealtimePlay play;
        play.sampleRate = rate;
        play.seconds = 3.0;
        play.input = &input;
        play.keepOutput = true;
        const auto played = playInRealTime (*plugin, play);
        plugin->releaseResources();
        ASSERT_TRUE (played.allFinite);

        // The held part, well clear of the attack and of the real-time start's delay.
        const auto mix = monoMix (input);
        const int window = static_cast<int> (0.04 * rate);
        for (double t = 1.0; t < 2.3; t += 0.1)
        {
            const int at = static_cast<int> (t * rate);
            const double nominal = nominalHz (note), near = std::pow (2.0, 1.5 / 12.0);
            const double reference = estimateFundamental (mix, 0, at, window, rate, nominal / near, nominal * near);
            const double heard = estimateFundamental (played.output, 0, at, window, rate, 40.0, 3200.0);
            EXPECT_NEAR (cents (heard, reference), 0.0, 50.0) << t << " s";
            EXPECT_EQ (played.output.getSample (0, at), played.output.getSample (1, at));
        }
    }
}
} // namespace
