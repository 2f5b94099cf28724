// When the built plug-ins sound, against the latency they report. A host compensates exactly that
// latency, so every note must come out that much later, offline to the sample, and what the effect
// sings, the pitch and the level it hears, that much after it heard them; in real time within
// 1 ms of the offline render, at every rate and block pattern a host may use (blocks smaller than
// announced and of changing size included), and across switches between offline and real-time
// rendering, which VST3 hosts make per process call without preparing again.
#include "tests/support/BlockRenderer.h"
#include "tests/support/PluginHost.h"
#include "tests/support/RealtimeHost.h"
#include "tests/support/SpectrumAnalysis.h"
#include "tests/support/StepTiming.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/TimbreModelFixture.h"
#include "variants/AntiAliasingFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <iostream>
#include <numbers>

namespace
{
using klov::Variant;
using namespace klov::test;

/** Where a sound lies: its samples above 5e-6 (−106 dBFS). Before a note, and after a note's
    release, the first built-in model plays exact silence, and so does the effect for silent
    input; a note at full velocity starts with its filtered noise at about −98 dBFS. */
constexpr float soundThreshold = 5.0e-6f;

/** Host samples per sample at the model rate, 16000 Hz. */
double modelSampleAt (double rate)
{
    return rate / 16000.0;
}

int hopAt (double rate)
{
    return static_cast<int> (rate * 320 / 16000);
}

/** The output interpolator's lag at the host rate, which the latency includes: it centres a
    frame's first sample this many host samples after the start of the frame's hop. */
int interpolatorLag (double rate)
{
    const auto modelSamples = static_cast<double> (juce::WindowedSincInterpolator::getBaseLatency());
    return static_cast<int> (std::lround (modelSamples * modelSampleAt (rate)));
}

/** The first sample of a frame's hop that the frame's sound reaches, when it sounds from its
    first sample on after silence: the output interpolator, fed 320 samples at 16000 Hz per frame
    and asked for one hop as the frame loop does, lets a sample through half its window (100
    model-rate samples) ahead of its centre. Computed here with the interpolator itself, after
    `silentFrames` frames of silence, as many as the frame loop renders before. */
int firstOutputOfFrame (double rate, int silentFrames)
{
    juce::WindowedSincInterpolator interpolator;
    const int hop = hopAt (rate);
    std::vector<float> silence (320, 0.0f), sound (320, 1.0f), output ((size_t) hop);
    for (int k = 0; k < silentFrames; ++k)
        interpolator.process (16000.0 / rate, silence.data(), output.data(), hop, 320, 0);
    interpolator.process (16000.0 / rate, sound.data(), output.data(), hop, 320, 0);
    const auto first = std::find_if (output.begin(), output.end(), [] (float sample) { return sample != 0.0f; });
    return static_cast<int> (first - output.begin());
}

/** Where the first sample that is not 0 of a sound that starts on the frame boundary at input
    sample `boundary` must lie, counted from that boundary: the interpolator centres the sound's
    first sample the latency after it. */
int firstOutputOfSoundOn (int boundary, int latency, double rate)
{
    return latency - interpolatorLag (rate) + firstOutputOfFrame (rate, boundary / hopAt (rate));
}

/** How much earlier than the latency after a sound's start on a frame boundary the plug-in's
    first frame that hears it sounds. The synth's frame plays the notes on at its start: none. The
    effect's first frame that hears the sound is the one whose window ends a hop after the
    boundary; what it hears stands for the window's centre, half a window before that end and
    the delays of the input's low-pass and interpolator (in host samples) earlier still, and its
    hop plays it three quarters of a hop into the hop, on average, as the harmonic synthesiser
    glides to it over the first half and holds it over the second. */
int firstFrameLead (Variant variant, double rate)
{
    if (variant == Variant::Instrument)
        return 0;
    const double frameSize = std::ceil (rate * 1024 / 16000);
    const double inputLag =
        klov::AntiAliasingFilter::delayFor (rate) + juce::WindowedSincInterpolator::getBaseLatency();
    return static_cast<int> (std::lround (frameSize / 2.0 + inputLag - hopAt (rate) + 0.75 * hopAt (rate)));
}

/** The first sample of a render that is not exactly 0, counted from `from`. */
int firstSoundFrom (const juce::AudioBuffer<float>& audio, int from)
{
    const int first = firstSampleAbove (audio, 0.0f);
    return first < 0 ? -1 : first - from;
}

struct BlockPattern
{
    const char* name;
    std::vector<int> sizes; // used in turn
    int announced;          // the largest block prepareToPlay announces
};

/** Block sizes from 1 to 2048 in a fixed pseudo-random order, both ends included. */
std::vector<int> varyingBlockSizes()
{
    std::vector<int> sizes { 1, 2048 };
    uint32_t state = 20240601u;
    while (sizes.size() < 97)
    {
        state = state * 1664525u + 1013904223u;
        sizes.push_back (1 + static_cast<int> ((state >> 8) % 2048u));
    }
    return sizes;
}

const BlockPattern blockPatterns[] { { "64", { 64 }, 64 },
                                     { "512", { 512 }, 512 },
                                     { "2048", { 2048 }, 2048 },
                                     { "Varying", varyingBlockSizes(), 2048 },
                                     { "256Of8192", { 256 }, 8192 } };

struct TimingCase
{
    double rate;
    const BlockPattern* pattern;
};

void PrintTo (const TimingCase& timingCase, std::ostream* stream)
{
    *stream << timingCase.rate << " Hz, blocks " << timingCase.pattern->name;
}

std::vector<TimingCase> timingCases()
{
    std::vector<TimingCase> cases;
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& pattern : blockPatterns)
            cases.push_back ({ rate, &pattern });
    return cases;
}

const auto timingCaseName = [] (const auto& testInfo) {
    return std::to_string (static_cast<int> (testInfo.param.rate)) + "Hz" + testInfo.param.pattern->name;
};

/** The first frame boundary (a whole number of hops) at or after `seconds`. */
int frameBoundaryAfter (double seconds, double rate)
{
    const int hop = hopAt (rate);
    return (static_cast<int> (std::ceil (seconds * rate)) + hop - 1) / hop * hop;
}

std::unique_ptr<juce::AudioPluginInstance> preparedPlugin (Variant variant, double rate, int announced, bool offline)
{
    auto plugin = loadPlugin (variant, rate, announced);
    if (plugin != nullptr)
    {
        plugin->setNonRealtime (offline);
        plugin->prepareToPlay (rate, announced);
    }
    return plugin;
}

/** The first and last sample above the threshold in [from, to) on any channel; -1 when none. */
struct Extent
{
    int first = -1, last = -1;
};

Extent soundIn (const juce::AudioBuffer<float>& audio, int from, int to)
{
    Extent extent;
    to = std::min (to, audio.getNumSamples());
    for (int i = std::max (0, from); i < to; ++i)
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            if (std::abs (audio.getSample (channel, i)) > soundThreshold)
            {
                extent.first = extent.first < 0 ? i : extent.first;
                extent.last = i;
            }
    return extent;
}

/** Runs of at least two samples that are exactly 0 on every channel in [from, to): what a
    plug-in plays when it has nothing ready, never a held note or tone. */
int gapsIn (const juce::AudioBuffer<float>& audio, int from, int to)
{
    int gaps = 0, zeros = 0;
    for (int i = std::max (0, from); i < std::min (to, audio.getNumSamples()); ++i)
    {
        bool zero = true;
        for (int channel = 0; channel < audio.getNumChannels() && zero; ++channel)
            zero = audio.getSample (channel, i) == 0.0f;
        zeros = zero ? zeros + 1 : 0;
        gaps += zeros == 2 ? 1 : 0;
    }
    return gaps;
}

/** Three sounds of a phrase, as input times: the first starts on a frame boundary, the others
    inside a frame; each is followed by enough silence for its release to end before the next. */
struct PhraseSound
{
    int on, off;
};

std::vector<PhraseSound> phraseAt (double rate)
{
    const int first = frameBoundaryAfter (0.3, rate);
    return { { first, first + static_cast<int> (0.3 * rate) },
             { static_cast<int> (0.9 * rate) + 123, static_cast<int> (1.15 * rate) },
             { static_cast<int> (1.45 * rate) + 7, static_cast<int> (1.6 * rate) } };
}

std::vector<TimedMidi> notesOf (const std::vector<PhraseSound>& phrase)
{
    std::vector<TimedMidi> events;
    int note = 60;
    for (const auto& sound : phrase)
    {
        events.push_back ({ sound.on, juce::MidiMessage::noteOn (1, note, 1.0f) });
        events.push_back ({ sound.off, juce::MidiMessage::noteOff (1, note) });
        note += 5;
    }
    return events;
}

/** A steady 220 Hz tone with eight harmonics at about −12 dBFS where the phrase sounds, stereo,
    digital silence elsewhere: the effect's input. */
juce::AudioBuffer<float> tonesOf (const std::vector<PhraseSound>& phrase, int length, double rate)
{
    juce::AudioBuffer<float> input (2, length);
    input.clear();
    for (const auto& sound : phrase)
        for (int i = sound.on; i < std::min (sound.off, length); ++i)
        {
            double sample = 0.0;
            for (int k = 1; k <= 8; ++k)
                sample += 0.2 / k * std::sin (2.0 * std::numbers::pi * 220.0 * k * (i - sound.on) / rate);
            input.setSample (0, i, static_cast<float> (sample));
            input.setSample (1, i, static_cast<float> (sample));
        }
    return input;
}

/** Input through the plug-in: offline, then in real time by a host thread at the pace of an
    audio device, both prepared alike and with the same blocks. `inputFor` makes the input for the
    latency the plug-in reports: the effect's audio, or, for the synth, only its length counts. */
struct Renders
{
    int latency = 0, realtimeLatency = 0;
    juce::AudioBuffer<float> offline, realtime;
    RealtimeReport report;
};

Renders renderBoth (Variant variant, const TimingCase& timingCase,
                    const std::function<juce::AudioBuffer<float> (int latency)>& inputFor,
                    const std::vector<TimedMidi>& events = {})
{
    const auto& [rate, pattern] = timingCase;
    Renders renders;
    auto offline = preparedPlugin (variant, rate, pattern->announced, true);
    if (offline == nullptr)
        return renders;
    if (variant == Variant::Instrument)
        setParameter (*offline, "Release", 0.1f); // each note silent before the next
    renders.latency = offline->getLatencySamples();
    const auto input = inputFor (renders.latency);
    const int length = input.getNumSamples();
    if (variant == Variant::Effect)
        renders.offline = processBlockPattern (*offline, input, pattern->sizes);
    else
        renders.offline = renderBlockPattern (*offline, 2, length, pattern->sizes, events);
    offline->releaseResources();

    auto live = preparedPlugin (variant, rate, pattern->announced, false);
    if (live == nullptr)
        return renders;
    renders.realtimeLatency = live->getLatencySamples();
    if (variant == Variant::Instrument)
        setParameter (*live, "Release", 0.1f);
    RealtimePlay play;
    play.sampleRate = rate;
    play.seconds = length / rate;
    play.blockSizes = pattern->sizes;
    if (variant == Variant::Effect)
        play.input = &input;
    else
        play.events = events;
    play.keepOutput = true;
    renders.report = playInRealTime (*live, play);
    renders.realtime = renders.report.output;
    live->releaseResources();
    return renders;
}

/** The phrase through the plug-in, offline and in real time: its notes, or its tones. */
Renders renderPhrase (Variant variant, const TimingCase& timingCase, const std::vector<PhraseSound>& phrase)
{
    const double rate = timingCase.rate;
    const auto tonesFor = [&] (int latency) {
        return tonesOf (phrase, phrase.back().off + latency + static_cast<int> (0.3 * rate), rate);
    };
    return renderBoth (variant, timingCase, tonesFor, notesOf (phrase));
}

/** Where each sound of the phrase lies in a render: searched from a hop before the latency after
    its start up to the same point of the next sound. */
std::vector<Extent> soundsOf (const juce::AudioBuffer<float>& render, const std::vector<PhraseSound>& phrase,
                              int latency, int hop)
{
    std::vector<Extent> sounds;
    for (size_t i = 0; i < phrase.size(); ++i)
    {
        const int from = phrase[i].on + latency - hop;
        const int to = i + 1 < phrase.size() ? phrase[i + 1].on + latency - hop : render.getNumSamples();
        sounds.push_back (soundIn (render, from, to));
    }
    return sounds;
}

/** Each sound of the phrase lies in `render` where it lies in `reference`, within 1 ms, from its
    first sample to its release. */
void expectSoundsLineUp (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& render,
                         const std::vector<PhraseSound>& phrase, int latency, double rate)
{
    const int hop = hopAt (rate);
    const auto expected = soundsOf (reference, phrase, latency, hop);
    const auto actual = soundsOf (render, phrase, latency, hop);
    const int millisecond = static_cast<int> (rate / 1000);
    for (size_t i = 0; i < phrase.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << "sound " << i);
        ASSERT_GE (expected[i].first, 0);
        ASSERT_GE (actual[i].first, 0);
        EXPECT_NEAR (actual[i].first, expected[i].first, millisecond);
        EXPECT_NEAR (actual[i].last, expected[i].last, millisecond);
    }
}

void expectRendersLineUp (const Renders& renders, const std::vector<PhraseSound>& phrase, double rate)
{
    expectSoundsLineUp (renders.offline, renders.realtime, phrase, renders.latency, rate);
}

void printDelays (const char* what, const TimingCase& timingCase, const Renders& renders, int offlineDelay,
                  int realtimeDelay)
{
    std::cout << what << std::setw (6) << static_cast<int> (timingCase.rate) << " Hz, blocks " << std::left
              << std::setw (10) << timingCase.pattern->name << std::right << ": latency " << std::setw (5)
              << renders.latency << ", first sound offline " << std::setw (5) << offlineDelay << ", in real time "
              << std::setw (5) << realtimeDelay << "\n";
}

class InstrumentTiming : public ::testing::TestWithParam<TimingCase>
{
protected:
    TemporaryHome home;
};

TEST_P (InstrumentTiming, ANoteOnAFrameBoundarySoundsTheLatencyLaterAndBothRendersLineUp)
{
    const auto& timingCase = GetParam();
    const double rate = timingCase.rate;
    const auto phrase = phraseAt (rate);
    const auto renders = renderPhrase (Variant::Instrument, timingCase, phrase);
    ASSERT_GT (renders.latency, 0);
    EXPECT_EQ (renders.realtimeLatency, renders.latency); // one latency in both modes

    const int offlineDelay = firstSoundFrom (renders.offline, phrase[0].on);
    const int realtimeDelay = firstSoundFrom (renders.realtime, phrase[0].on);
    printDelays ("note-on", timingCase, renders, offlineDelay, realtimeDelay);

    // The note's first frame starts on its boundary and sounds from its first sample (its
    // filtered noise has no glide); the latency less the output interpolator's lag later its hop
    // begins, and the interpolator lets the frame's first sample through exactly where it does
    // for any frame that sounds after silence. So the first sample that is not 0 is known to the
    // sample: the interpolator centres the note's first sample exactly the latency after the
    // note-on.
    const int expected = firstOutputOfSoundOn (phrase[0].on, renders.latency, rate);
    EXPECT_EQ (offlineDelay, expected);
    EXPECT_NEAR (realtimeDelay, expected, rate / 1000);
    // Above −106 dBFS it rises within two model-rate samples of its centre.
    const int firstAbove = firstSampleAbove (renders.offline, soundThreshold) - phrase[0].on;
    EXPECT_NEAR (firstAbove, renders.latency, 2.0 * modelSampleAt (rate));
    expectRendersLineUp (renders, phrase, rate);
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, InstrumentTiming, ::testing::ValuesIn (timingCases()), timingCaseName);

class EffectTiming : public ::testing::TestWithParam<TimingCase>
{
protected:
    TemporaryHome home;
};

void printStepDelays (const char* what, const TimingCase& timingCase, int latency, const std::vector<double>& delays)
{
    std::cout << what << std::setw (6) << static_cast<int> (timingCase.rate) << " Hz, blocks " << std::left
              << std::setw (10) << timingCase.pattern->name << std::right << ": latency " << std::setw (5) << latency
              << ", each step after it (ms):" << std::fixed << std::setprecision (1);
    for (const double delay : delays)
        std::cout << " " << std::showpos << 1000.0 * delay / timingCase.rate << std::noshowpos;
    std::cout << ", mean " << std::showpos << 1000.0 * meanOf (delays) / timingCase.rate << std::noshowpos << "\n"
              << std::defaultfloat;
}

TEST_P (EffectTiming, PitchStepsComeOutTheLatencyLaterAndBothRendersLineUp)
{
    // Eight steps of a steady sine, spread evenly over the frame grid, the first on a boundary
    // (tests/support/StepTiming.h). Long enough after the last step for the largest latency.
    const auto& timingCase = GetParam();
    const double rate = timingCase.rate;
    const auto tone = steppedTone (StepKind::pitch, rate, hopAt (rate),
                                   timingCase.pattern->announced + static_cast<int> (0.4 * rate));
    const auto renders = renderBoth (Variant::Effect, timingCase, [&] (int) { return tone.audio; });
    ASSERT_GT (renders.latency, 0);
    EXPECT_EQ (renders.realtimeLatency, renders.latency);

    const auto offline = stepDelays (tone, renders.offline, renders.latency);
    const auto realtime = stepDelays (tone, renders.realtime, renders.latency);
    printStepDelays ("pitch steps", timingCase, renders.latency, offline);

    // A frame hears the 64 ms window that ends with its hop and sings it over its hop, so where
    // a step comes out depends on where it falls among the frames: the first frame whose window's
    // centre has passed it sings the new note first. Over steps spread evenly across a hop that
    // evens out (to within a sixteenth of a hop, about 1 ms, and the tracker's own error, under
    // 1 ms): their mean lies within 2 ms of the latency. Each step lies within a quarter hop
    // (5 ms) of it and what the tracker adds (2 ms): a window that holds both notes is heard
    // between them, so the new note comes in over the frames that hear both. One on a frame
    // boundary within 5 ms.
    const double millisecond = rate / 1000.0;
    EXPECT_NEAR (meanOf (offline), 0.0, 2.0 * millisecond);
    EXPECT_NEAR (offline.front(), 0.0, 5.0 * millisecond) << "the step on a frame boundary";
    for (size_t i = 0; i < offline.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << "step " << i << " at " << tone.steps[i] % hopAt (rate)
                                         << " samples into its hop");
        ASSERT_TRUE (std::isfinite (offline[i]));
        EXPECT_NEAR (offline[i], 0.0, 7.0 * millisecond);
        // In real time the frames are placed where they are offline.
        EXPECT_NEAR (realtime[i], offline[i], millisecond);
    }
}

class EffectLevelTiming : public ::testing::Test
{
protected:
    TemporaryHome home;
};

TEST_F (EffectLevelTiming, LevelStepsComeOutTheLatencyLaterAsTheMeanOfARiseAndAFall)
{
    // A timbre model whose level follows the power it is given, frame by frame: what is timed is
    // the effect's analysis and synthesis, not a model's own response to a change of level (the
    // built-in models swell in and die away each in its own way: the mean of their steps lies
    // from 12 ms before to 7 ms after the latency, about on it across the eleven).
    TimbreModelSpec spec;
    spec.amplitudeFollowsPowerLevel = true;
    spec.metadataJson = fixtureMetadata ("level-follower");
    home.addModelFile ("LevelFollower.tflite", makeTimbreModel (spec));

    constexpr double rate = 48000.0;
    auto plugin = preparedPlugin (Variant::Effect, rate, 512, true);
    ASSERT_NE (plugin, nullptr);
    selectModel (*plugin, "level-follower");
    setParameter (*plugin, "NoiseGain", 0.0f); // the fixture's noise follows the power in amplitude, not in level
    const int latency = plugin->getLatencySamples();
    const auto tone = steppedTone (StepKind::level, rate, hopAt (rate), latency + static_cast<int> (0.3 * rate));
    const auto output = processBlocks (*plugin, tone.audio, 512);
    plugin->releaseResources();

    const auto delays = stepDelays (tone, output, latency);
    printStepDelays ("level steps", { rate, &blockPatterns[1] }, latency, delays);
    for (const double delay : delays)
        ASSERT_TRUE (std::isfinite (delay));

    // The window's power is a plain mean square over 64 ms: a 20 dB step crosses its decibel
    // midpoint once 9 % of the window holds the loud part, well before the window's centre
    // passes a rise and well after it passes a fall, by the same amount. Rises (the even steps)
    // and falls (the odd ones) alternate and spread evenly over the frame grid, so the mean of
    // all eight lies where the centre's crossing does: within 2 ms of the latency, as for the
    // pitch. Rises come early and falls late.
    const double millisecond = rate / 1000.0;
    EXPECT_NEAR (meanOf (delays), 0.0, 2.0 * millisecond);
    for (size_t i = 0; i < delays.size(); ++i)
        EXPECT_EQ (delays[i] < 0.0, i % 2 == 0) << "step " << i;
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, EffectTiming, ::testing::ValuesIn (timingCases()), timingCaseName);

// ---- Switching between offline and real time ------------------------------------------------------

struct ModeSwitch
{
    Variant variant;
    bool startsOffline;
};

void PrintTo (const ModeSwitch& modeSwitch, std::ostream* stream)
{
    *stream << (modeSwitch.variant == Variant::Effect ? "effect" : "synth")
            << (modeSwitch.startsOffline ? ", offline first" : ", real time first");
}

class ModeSwitches : public ::testing::TestWithParam<ModeSwitch>
{
protected:
    TemporaryHome home;
};

TEST_P (ModeSwitches, ASoundHeldAcrossTheSwitchesGoesOnAndEndsAndTheNextOneSoundsOnTime)
{
    // Three seconds in three modes, A B A, with no preparation in between: a sound starts in the
    // first second and ends in the second, another starts in the third.
    const auto& [variant, startsOffline] = GetParam();
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512, second = 48000;
    auto plugin = preparedPlugin (variant, rate, blockSize, startsOffline);
    ASSERT_NE (plugin, nullptr);
    const int latency = plugin->getLatencySamples();
    if (variant == Variant::Instrument)
        setParameter (*plugin, "Release", 0.1f);

    const std::vector<PhraseSound> phrase { { frameBoundaryAfter (0.2, rate), static_cast<int> (1.5 * rate) },
                                            { frameBoundaryAfter (2.2, rate), 3 * second } };
    const auto events = notesOf (phrase);
    const auto input = tonesOf (phrase, 3 * second, rate);

    juce::AudioBuffer<float> output (2, 3 * second);
    for (int phase = 0; phase < 3; ++phase)
    {
        const bool offline = (phase == 1) != startsOffline;
        plugin->setNonRealtime (offline);
        const int start = phase * second;
        std::vector<TimedMidi> phaseEvents;
        for (const auto& event : events)
        {
            const bool inPhase = event.samplePosition >= start && event.samplePosition < start + second;
            if (variant == Variant::Instrument && inPhase)
                phaseEvents.push_back ({ event.samplePosition - start, event.message });
        }
        juce::AudioBuffer<float> phaseInput (2, second);
        for (int channel = 0; channel < 2; ++channel)
            phaseInput.copyFrom (channel, 0, input, channel, start, second);

        juce::AudioBuffer<float> played;
        if (offline)
        {
            played = processBlocks (*plugin, phaseInput, blockSize, phaseEvents);
        }
        else
        {
            RealtimePlay play;
            play.sampleRate = rate;
            play.seconds = 1.0;
            play.events = phaseEvents;
            play.input = &phaseInput;
            play.keepOutput = true;
            play.settleSeconds = 0.0;
            played = playInRealTime (*plugin, play).output;
        }
        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, start, played, channel, 0, second);
    }
    plugin->releaseResources();

    const auto levelDb = [&] (int from, int length) {
        const auto level = rms (std::span (output.getReadPointer (0) + from, (size_t) length));
        return juce::Decibels::gainToDecibels (static_cast<float> (level), -200.0f);
    };

    // The first sound plays on through both switches (at 1 s and, in the output, L later), in
    // every 10 ms, until its end.
    const int step = second / 100;
    for (int at = phrase[0].on + latency + second / 5; at + step <= phrase[0].off + latency; at += step)
        ASSERT_GT (levelDb (at, step), -50.0f) << "at " << at / rate << " s";
    EXPECT_EQ (gapsIn (output, phrase[0].on + latency + second / 5, phrase[0].off + latency), 0);

    // It ends: silent from its release on (0.1 s, and what the model and the analysis take to
    // fall silent) until the next sound, which starts the latency after its own start, less the
    // effect's lead.
    const int lead = firstFrameLead (variant, rate);
    const auto ended =
        soundIn (output, phrase[0].off + latency + second / 2, phrase[1].on + latency - lead - blockSize);
    EXPECT_EQ (ended.first, -1) << "still sounding at " << ended.first / rate << " s";
    const auto next = soundIn (output, phrase[1].on + latency - lead - hopAt (rate), 3 * second);
    ASSERT_GE (next.first, 0);
    // Within 1 ms of its centre, less what the interpolator draws ahead of a loud onset.
    EXPECT_GE (next.first - phrase[1].on, latency - lead - interpolatorLag (rate) - rate / 1000);
    EXPECT_LE (next.first - phrase[1].on, latency - lead + rate / 1000);
    EXPECT_GT (levelDb (3 * second - second / 5, step), -50.0f);
}

INSTANTIATE_TEST_SUITE_P (BothPlugIns, ModeSwitches,
                          ::testing::Values (ModeSwitch { Variant::Instrument, false },
                                             ModeSwitch { Variant::Instrument, true },
                                             ModeSwitch { Variant::Effect, false },
                                             ModeSwitch { Variant::Effect, true }),
                          [] (const auto& testInfo) {
                              return std::string (testInfo.param.variant == Variant::Effect ? "Effect" : "Synth")
                                     + (testInfo.param.startsOffline ? "OfflineFirst" : "RealTimeFirst");
                          });

// ---- An announced maximum far above the blocks sent ---------------------------------------------------

class AnnouncedMaximum : public ::testing::Test
{
protected:
    TemporaryHome home;
};

TEST_F (AnnouncedMaximum, SixtyThousandAnnouncedAndSmallBlocksSentStillSoundAfterTheLatency)
{
    constexpr double rate = 48000.0;
    for (const auto variant : { Variant::Instrument, Variant::Effect })
    {
        SCOPED_TRACE (variant == Variant::Effect ? "effect" : "synth");
        auto plugin = preparedPlugin (variant, rate, 60000, false);
        ASSERT_NE (plugin, nullptr);
        const int latency = plugin->getLatencySamples();
        const int on = frameBoundaryAfter (0.2, rate);
        const std::vector<PhraseSound> phrase { { on, on + 24000 } };
        const int length = phrase[0].off + latency + 12000;
        const auto input = tonesOf (phrase, length, rate);

        RealtimePlay play;
        play.sampleRate = rate;
        play.seconds = length / rate;
        play.blockSizes = { 256 };
        if (variant == Variant::Effect)
            play.input = &input;
        else
            play.events = notesOf (phrase);
        play.keepOutput = true;
        const auto report = playInRealTime (*plugin, play);
        plugin->releaseResources();

        const int delay = firstSoundFrom (report.output, phrase[0].on);
        const int held = phrase[0].on + latency + 7200, heldTo = phrase[0].off + latency;
        const int gaps = gapsIn (report.output, held, heldTo);
        std::cout << (variant == Variant::Effect ? "effect" : "synth ") << " with 60000 announced: latency " << latency
                  << ", first sound after " << delay << ", " << gaps << " gaps while it is held\n";
        EXPECT_NEAR (delay, firstOutputOfSoundOn (on, latency - firstFrameLead (variant, rate), rate), rate / 1000);
        EXPECT_EQ (gaps, 0);
        EXPECT_GT (rms (channelSpan (report.output, 0, rate, held / rate, heldTo / rate)), 0.01);
    }
}

// ---- A model load while playing ---------------------------------------------------------------------

class TimelineAcrossAModelLoad : public ::testing::TestWithParam<Variant>
{
protected:
    TemporaryHome home;
};

TEST_P (TimelineAcrossAModelLoad, ASoundAfterStateRestoresSoundsAtTheSameDelayAsBefore)
{
    // A host restores the plug-in's own state (a preset, an undo) on its message thread now and
    // then while it plays in real time, in the middle of a held sound; the state names the
    // playing model, which is built again each time. Both sounds start 32 samples after a frame
    // boundary, so whichever way a frame grid that slipped against the stream moved the second
    // one (to the boundary before or the one after), it would come out a third of a hop or more
    // away from where it belongs.
    const Variant variant = GetParam();
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const std::vector<PhraseSound> phrase { { frameBoundaryAfter (0.3, rate) + 32, static_cast<int> (1.2 * rate) },
                                            { frameBoundaryAfter (1.6, rate) + 32, static_cast<int> (1.9 * rate) } };
    // Four restores while the first sound is held, each just before a block is due.
    const std::vector<int> restoreBlocks { 40 * blockSize, 55 * blockSize, 70 * blockSize, 85 * blockSize };

    const auto prepare = [&] {
        auto plugin = preparedPlugin (variant, rate, blockSize, false);
        if (plugin != nullptr && variant == Variant::Instrument)
            setParameter (*plugin, "Release", 0.1f);
        return plugin;
    };
    auto plugin = prepare();
    ASSERT_NE (plugin, nullptr);
    const int latency = plugin->getLatencySamples();
    const int length = phrase.back().off + latency + static_cast<int> (0.3 * rate);
    const auto input = tonesOf (phrase, length, rate);
    RealtimePlay realtime;
    if (variant == Variant::Effect)
        realtime.input = &input;
    else
        realtime.events = notesOf (phrase);
    realtime.sampleRate = rate;
    realtime.seconds = length / rate;
    realtime.blockSizes = { blockSize };
    realtime.keepOutput = true;
    const auto reference = playInRealTime (*plugin, realtime).output;
    plugin->releaseResources();
    for (const int block : restoreBlocks)
        ASSERT_GT (reference.getMagnitude (block, blockSize), 0.0f);

    // A load that met a block silenced it, where the render without restores sounds.
    const auto [restored, restoredLatency, blocksMet, takes] = playWithStateRestores (prepare, realtime, restoreBlocks);
    ASSERT_EQ (restoredLatency, latency);
    ASSERT_EQ (restored.getNumSamples(), reference.getNumSamples());
    ASSERT_FALSE (blocksMet.empty()) << "no load reached a block in " << takes << " takes";
    int silence = 0;
    for (int i = restoreBlocks.front(); i < phrase[0].off; ++i)
        silence += restored.getMagnitude (i, 1) == 0.0f ? 1 : 0;

    const auto delay = [&] (const juce::AudioBuffer<float>& render, const PhraseSound& sound) {
        const int first = firstSampleAbove (render, 0.0f, sound.on);
        return first < 0 ? -1 : first - sound.on;
    };
    std::cout << (variant == Variant::Effect ? "onset" : "note-on") << " to first sound, before / after "
              << restoreBlocks.size() << " restores: " << delay (restored, phrase[0]) << " / "
              << delay (restored, phrase[1]) << " samples; without them " << delay (reference, phrase[0]) << " / "
              << delay (reference, phrase[1]) << " (latency " << latency << "); " << blocksMet.size()
              << " of them met a block, the loads silent for " << silence << " samples in all (take " << takes
              << ")\n";

    // Each sound where the render without restores has it; and the one after the loads lines up
    // with the one before them: its first sample comes the same distance after its start, the
    // latency the host compensates and the wait for the boundary.
    expectSoundsLineUp (reference, restored, phrase, latency, rate);
    ASSERT_GE (delay (restored, phrase[0]), 0);
    EXPECT_NEAR (delay (restored, phrase[1]), delay (restored, phrase[0]), rate / 1000);
}

INSTANTIATE_TEST_SUITE_P (ModelLoads, TimelineAcrossAModelLoad,
                          ::testing::Values (Variant::Instrument, Variant::Effect), [] (const auto& testInfo) {
                              return std::string (testInfo.param == Variant::Effect ? "Effect" : "Synth");
                          });
} // namespace
