// When the built plug-ins sound, measured from outside as a host plays them: loads the .vst3
// modules through JUCE's VST3 hosting and prints
//   - for both plug-ins, a table of host rates, block patterns and announced maxima: the latency
//     each reports and, offline and in real time (a host thread at the pace of an audio device),
//     where a note-on on a frame boundary comes out of the synth, and where the pitch steps and
//     the level steps of a steady tone come out of the effect, against that latency;
//   - what state restores while playing in real time do: the silence of each model load, and
//     where a sound after the restores comes out against one before them;
//   - the dropouts of 30 s of real time at three block sizes while every core is kept busy by
//     normal-priority threads.
// Not a test: run by hand, inside the build root, for example
//   scripts/in-root xvfb-run -a build/tests/klov_plugin_timing [seconds of busy real time]
#include "tests/support/BlockRenderer.h"
#include "tests/support/BusyCores.h"
#include "tests/support/PluginHost.h"
#include "tests/support/RealtimeHost.h"
#include "tests/support/StepTiming.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/TimbreModelFixture.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>

namespace
{
using klov::test::TimedMidi;

enum class PlugIn
{
    synth,
    effect
};

const char* nameOf (PlugIn plugIn)
{
    return plugIn == PlugIn::effect ? "effect" : "synth";
}

std::unique_ptr<juce::AudioPluginInstance> load (PlugIn plugIn, double rate, int announced, bool offline)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    const auto bundle = juce::File (plugIn == PlugIn::effect ? KLOV_EFFECT_VST3 : KLOV_SYNTH_VST3).getFullPathName();
    format.findAllTypesForFile (found, bundle);
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found.getFirst(), rate, announced, error);
    if (instance != nullptr)
    {
        instance->setNonRealtime (offline);
        instance->prepareToPlay (rate, announced);
    }
    return instance;
}

int hopAt (double rate)
{
    return static_cast<int> (rate * 320 / 16000);
}

/** Where the output interpolator first lets through a frame that sounds from its first sample,
    against its centre: the distance from the first sample that is not 0 to that centre. */
int interpolatorLead (double rate, int silentFrames)
{
    const int hop = hopAt (rate);
    const int lag = static_cast<int> (
        std::lround (static_cast<double> (juce::WindowedSincInterpolator::getBaseLatency()) * rate / 16000.0));
    juce::WindowedSincInterpolator interpolator;
    std::vector<float> silence (320, 0.0f), sound (320, 1.0f), output ((size_t) hop);
    for (int k = 0; k < silentFrames; ++k)
        interpolator.process (16000.0 / rate, silence.data(), output.data(), hop, 320, 0);
    interpolator.process (16000.0 / rate, sound.data(), output.data(), hop, 320, 0);
    int first = 0;
    while (first < hop && output[(size_t) first] == 0.0f)
        ++first;
    return lag - first;
}

struct Pattern
{
    const char* name;
    std::vector<int> sizes;
    int announced;
};

std::vector<int> varyingSizes()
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

/** A 220 Hz tone with eight harmonics at about −12 dBFS from `from` on, silence before. */
juce::AudioBuffer<float> toneFrom (int from, int length, double rate)
{
    juce::AudioBuffer<float> input (2, length);
    input.clear();
    for (int i = from; i < length; ++i)
    {
        double sample = 0.0;
        for (int k = 1; k <= 8; ++k)
            sample += 0.2 / k * std::sin (2.0 * std::numbers::pi * 220.0 * k * (i - from) / rate);
        input.setSample (0, i, static_cast<float> (sample));
        input.setSample (1, i, static_cast<float> (sample));
    }
    return input;
}

/** Where a sound that starts at `from` comes out: the centre of its first sample (its first
    sample that is not 0, plus how far the interpolator reaches ahead) and its first sample above
    −80 dBFS, both counted from `from`; -1 when silent. */
struct Arrival
{
    int centre = -1, audible = -1;
};

Arrival arrivalOf (const juce::AudioBuffer<float>& output, int from, double rate)
{
    const int first = klov::test::firstSampleAbove (output, 0.0f);
    const int audible = klov::test::firstSampleAbove (output, 1.0e-4f);
    Arrival arrival;
    if (first >= 0)
        arrival.centre = first - from + interpolatorLead (rate, from / hopAt (rate));
    if (audible >= 0)
        arrival.audible = audible - from;
    return arrival;
}

std::vector<Pattern> blockPatterns()
{
    return { { "64", { 64 }, 64 },           { "512", { 512 }, 512 },          { "2048", { 2048 }, 2048 },
             { "1..2048", varyingSizes(), 2048 }, { "256 of 8192", { 256 }, 8192 }, { "256 of 60000", { 256 }, 60000 } };
}

/** The plug-in offline, and in real time with the same blocks. */
struct Renders
{
    int latency = 0;
    juce::AudioBuffer<float> offline, realtime;
};

Renders renderBoth (PlugIn plugIn, double rate, const Pattern& pattern, const juce::AudioBuffer<float>& input,
                    const std::vector<TimedMidi>& events,
                    const std::function<void (juce::AudioPluginInstance&)>& setUp = {})
{
    Renders renders;
    auto offline = load (plugIn, rate, pattern.announced, true);
    auto live = load (plugIn, rate, pattern.announced, false);
    if (offline == nullptr || live == nullptr)
        return renders;
    if (setUp)
    {
        setUp (*offline);
        setUp (*live);
    }
    renders.latency = offline->getLatencySamples();
    renders.offline = plugIn == PlugIn::effect
                          ? klov::test::processBlockPattern (*offline, input, pattern.sizes)
                          : klov::test::renderBlockPattern (*offline, 2, input.getNumSamples(), pattern.sizes, events);
    klov::test::RealtimePlay play;
    play.sampleRate = rate;
    play.seconds = input.getNumSamples() / rate;
    play.blockSizes = pattern.sizes;
    if (plugIn == PlugIn::effect)
        play.input = &input;
    else
        play.events = events;
    play.keepOutput = true;
    renders.realtime = klov::test::playInRealTime (*live, play).output;
    offline->releaseResources();
    live->releaseResources();
    return renders;
}

void measureNoteOnDelays()
{
    std::printf ("\nsynth: a note-on on a frame boundary, where its first sample is centred and where it passes"
                 " -80 dBFS, in samples after it\n");
    std::printf ("   rate  blocks         latency   offline (centre / -80 dB)   real time (centre / -80 dB)   "
                 "centre - latency (ms)\n");
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& pattern : blockPatterns())
        {
            const int hop = hopAt (rate);
            const int onset = (static_cast<int> (0.3 * rate) / hop + 1) * hop;
            // Long enough for the largest latency at this rate.
            const int length =
                onset + static_cast<int> (0.2 * rate) + pattern.announced + static_cast<int> (0.1 * rate);
            const std::vector<TimedMidi> events { { onset, juce::MidiMessage::noteOn (1, 60, 1.0f) } };
            juce::AudioBuffer<float> silence (2, length);
            silence.clear();
            const auto renders = renderBoth (PlugIn::synth, rate, pattern, silence, events);
            if (renders.latency == 0)
            {
                std::printf ("   cannot load the synth\n");
                return;
            }

            const int latency = renders.latency;
            const auto atOffline = arrivalOf (renders.offline, onset, rate);
            const auto atRealtime = arrivalOf (renders.realtime, onset, rate);
            std::printf ("  %6d  %-13s  %7d   %7d / %7d           %7d / %7d             %+.3f / %+.3f\n",
                         static_cast<int> (rate), pattern.name, latency, atOffline.centre, atOffline.audible,
                         atRealtime.centre, atRealtime.audible, 1000.0 * (atOffline.centre - latency) / rate,
                         1000.0 * (atRealtime.centre - latency) / rate);
        }
    }
}

/** What the delays of eight steps come to, in ms: their mean, the first (on a frame boundary),
    the least and the largest, the mean of the rises (the even steps) and of the falls, and the
    largest difference of a real-time step from its offline one. */
struct DelaySummary
{
    double mean = 0.0, onGrid = 0.0, least = 0.0, largest = 0.0, rises = 0.0, falls = 0.0, realtime = 0.0;
};

DelaySummary summarise (const std::vector<double>& offline, const std::vector<double>& realtime, double rate)
{
    const auto ms = [rate] (double samples) { return 1000.0 * samples / rate; };
    DelaySummary summary;
    summary.mean = ms (klov::test::meanOf (offline));
    summary.onGrid = ms (offline.front());
    summary.least = ms (*std::min_element (offline.begin(), offline.end()));
    summary.largest = ms (*std::max_element (offline.begin(), offline.end()));
    std::vector<double> rises, falls;
    for (size_t i = 0; i < offline.size(); ++i)
    {
        (i % 2 == 0 ? rises : falls).push_back (offline[i]);
        summary.realtime = std::max (summary.realtime, std::abs (ms (realtime[i] - offline[i])));
    }
    summary.rises = ms (klov::test::meanOf (rises));
    summary.falls = ms (klov::test::meanOf (falls));
    return summary;
}

/** The timbre model the steps are sung in: the default one, or one whose level follows its power
    at once (made by the test fixtures' model writer into the user model folder). */
constexpr const char* levelFollowerTimestamp = "level-follower";

void measureStepDelays()
{
    using klov::test::StepKind;
    std::printf ("\neffect: eight steps of a steady tone, spread over the frame grid (the first on a boundary),"
                 " pitch (a sine, MIDI 57 <-> 60) and level (-30 <-> -10 dBFS, eight harmonics): where the output"
                 " crosses the midpoint after the input, less the latency, in ms. The level as the mean of rises"
                 " (early, as the window's mean square reaches a rise's middle decibel early) and falls (late), in"
                 " the default model and in one whose level follows its power at once (noise off); real time: the"
                 " largest difference of a step from its offline one\n");
    std::printf ("   rate  blocks         latency | pitch: mean  on grid  least .. largest  real time"
                 " | level: mean  rises  falls  real time | instant model: mean  rises  falls\n");
    struct Measurement
    {
        StepKind kind;
        const char* model; // the default one when null
    };
    const Measurement measurements[] { { StepKind::pitch, nullptr },
                                       { StepKind::level, nullptr },
                                       { StepKind::level, levelFollowerTimestamp } };
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& pattern : blockPatterns())
        {
            int latency = 0;
            std::vector<DelaySummary> summaries;
            for (const auto& [kind, model] : measurements)
            {
                // Long enough for the largest latency at this rate.
                const int tail = static_cast<int> (0.3 * rate) + pattern.announced + static_cast<int> (0.1 * rate);
                const auto tone = klov::test::steppedTone (kind, rate, hopAt (rate), tail);
                const auto useModel = [model = model] (juce::AudioPluginInstance& plugin) {
                    if (model == nullptr)
                        return;
                    klov::test::selectModel (plugin, model);
                    klov::test::setParameter (plugin, "NoiseGain", 0.0f);
                };
                const auto renders = renderBoth (PlugIn::effect, rate, pattern, tone.audio, {}, useModel);
                if (renders.latency == 0)
                {
                    std::printf ("   cannot load the effect\n");
                    return;
                }
                latency = renders.latency;
                summaries.push_back (summarise (klov::test::stepDelays (tone, renders.offline, latency),
                                                klov::test::stepDelays (tone, renders.realtime, latency), rate));
            }
            const auto& pitch = summaries[0];
            const auto& level = summaries[1];
            const auto& instant = summaries[2];
            std::printf ("  %6d  %-13s  %7d | %+11.1f  %+7.1f  %+5.1f .. %+7.1f  %9.2f | %+11.1f  %+5.1f  %+5.1f  %9.2f"
                         " | %+19.1f  %+5.1f  %+5.1f\n",
                         static_cast<int> (rate), pattern.name, latency, pitch.mean, pitch.onGrid, pitch.least,
                         pitch.largest, pitch.realtime, level.mean, level.rises, level.falls, level.realtime,
                         instant.mean, instant.rises, instant.falls);
        }
    }
}

/** The samples of exact silence on every channel from `from` on (0 when the load missed the
    block that starts there). */
int silenceFrom (const juce::AudioBuffer<float>& output, int from)
{
    int length = 0;
    while (from + length < output.getNumSamples() && output.getMagnitude (from + length, 1) == 0.0f)
        ++length;
    return length;
}

void measureModelLoads (PlugIn plugIn)
{
    // A sound held across the restores and one long after them, each 32 samples after a frame
    // boundary; the host restores the plug-in's own state (which names the playing model, built
    // again then) on its message thread.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const int hop = hopAt (rate);
    const int firstOn = (static_cast<int> (0.3 * rate) / hop + 1) * hop + 32, firstOff = static_cast<int> (1.4 * rate);
    const int secondOn = static_cast<int> (3.2 * rate) / hop * hop + 32, secondOff = static_cast<int> (3.4 * rate);
    // Each before a block is due (at about 0.6, 0.8, 1.0 and 1.2 s) by half what a restore takes
    // on the instance (timed before it plays), so that the load, nearly all of the restore, still
    // runs when the host hands that block over; one that does not leaves no silence there.
    const std::vector<int> restoreBlocks { 56, 75, 93, 112 };

    std::printf ("\n%s: state restores while it plays in real time at %d Hz in blocks of %d: the silence of each load,"
                 " and the first sound that is not 0 after a %s held across them and after one that follows them\n",
                 nameOf (plugIn), static_cast<int> (rate), blockSize, plugIn == PlugIn::effect ? "tone" : "note");
    std::printf ("  restores  silence of each load (samples)      first sound after the start: held / next / moved\n");
    for (const int restores : { 0, 1, 4 })
    {
        auto live = load (plugIn, rate, blockSize, false);
        if (live == nullptr)
            return;
        const int latency = live->getLatencySamples();
        juce::MemoryBlock state;
        live->getStateInformation (state);

        const int length = secondOff + latency + static_cast<int> (0.3 * rate);
        auto input = toneFrom (firstOn, length, rate);
        for (int i = firstOff; i < secondOn; ++i)
            for (int channel = 0; channel < 2; ++channel)
                input.setSample (channel, i, 0.0f);
        for (int i = secondOff; i < length; ++i)
            for (int channel = 0; channel < 2; ++channel)
                input.setSample (channel, i, 0.0f);

        klov::test::RealtimePlay play;
        play.sampleRate = rate;
        play.seconds = length / rate;
        play.blockSizes = { blockSize };
        if (plugIn == PlugIn::effect)
            play.input = &input;
        else
            play.events = { { firstOn, juce::MidiMessage::noteOn (1, 60, 1.0f) },
                            { firstOff, juce::MidiMessage::noteOff (1, 60) },
                            { secondOn, juce::MidiMessage::noteOn (1, 60, 1.0f) },
                            { secondOff, juce::MidiMessage::noteOff (1, 60) } };
        play.keepOutput = true;
        const auto restore = [&] { live->setStateInformation (state.getData(), static_cast<int> (state.getSize())); };
        const double lead = restores > 0 ? 0.5 * klov::test::secondsPerCall (restore) : 0.0;
        for (int r = 0; r < restores; ++r)
            play.messageThreadCalls.push_back ({ restoreBlocks[(size_t) r] * blockSize / rate - lead, restore });
        const auto played = klov::test::playInRealTime (*live, play);
        live->releaseResources();

        std::string silences;
        for (int r = 0; r < restores; ++r)
        {
            const int block = restoreBlocks[(size_t) r] * blockSize;
            silences += " " + std::to_string (silenceFrom (played.output, block));
        }
        const int held = klov::test::firstSampleAbove (played.output, 0.0f, firstOn) - firstOn;
        const int next = klov::test::firstSampleAbove (played.output, 0.0f, secondOn) - secondOn;
        std::printf ("  %8d  %-34s  %5d / %5d / %+5d\n", restores, silences.c_str(), held, next, next - held);
    }
}

void measureDropouts (double seconds)
{
    constexpr double rate = 48000.0;
    std::printf ("\ndropouts in %.0f s of real time at %d Hz while every core is busy at normal priority"
                 " (gaps of exact silence after the first sound)\n",
                 seconds, static_cast<int> (rate));
    std::printf ("  plug-in  block  latency  busy cores  gaps  silent samples  host thread, worst lateness, stalls"
                 " (gaps after them)\n");
    for (const auto plugIn : { PlugIn::synth, PlugIn::effect })
    {
        for (const int blockSize : { 32, 512, 2048 })
        {
            auto live = load (plugIn, rate, blockSize, false);
            if (live == nullptr)
                return;
            const int latency = live->getLatencySamples();
            klov::test::RealtimePlay play;
            play.sampleRate = rate;
            play.seconds = seconds;
            play.blockSizes = { blockSize };
            const auto input = toneFrom (0, static_cast<int> (rate), rate);
            if (plugIn == PlugIn::effect)
                play.input = &input; // loops: 220 Hz fits a second exactly
            else
                play.events = { { 0, juce::MidiMessage::noteOn (1, 60, 1.0f) } };
            play.keepOutput = true;
            play.settleSeconds = latency / rate + 0.2;
            play.stallExcuseSeconds = latency / rate + 0.1;

            klov::test::RealtimeReport report;
            int cores = 0;
            {
                const klov::test::BusyCores busy;
                cores = busy.getNumCores();
                report = klov::test::playInRealTime (*live, play);
            }
            live->releaseResources();

            int64_t silent = 0;
            const int from = static_cast<int> (play.settleSeconds * rate);
            for (int i = from; i < report.output.getNumSamples(); ++i)
                silent += report.output.getSample (0, i) == 0.0f && report.output.getSample (1, i) == 0.0f ? 1 : 0;
            std::printf ("  %-7s  %5d  %7d  %10d  %4d  %14lld  %s, %.1f ms, %d (%d)\n", nameOf (plugIn), blockSize,
                         latency, cores, report.gapsAfterSettled + report.gapsAfterStalls,
                         static_cast<long long> (silent), report.realtimeScheduling ? "real-time" : "normal",
                         report.worstLatenessMs, report.hostStalls + report.machineStalls, report.gapsAfterStalls);
        }
    }
}
} // namespace

int main (int argc, char* argv[])
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 30.0;
    const juce::ScopedJuceInitialiser_GUI juce;
    const klov::test::TemporaryHome home; // the plug-ins' user model folder goes there
    klov::test::TimbreModelSpec levelFollower;
    levelFollower.amplitudeFollowsPowerLevel = true;
    levelFollower.metadataJson = klov::test::fixtureMetadata (levelFollowerTimestamp);
    home.addModelFile ("LevelFollower.tflite", klov::test::makeTimbreModel (levelFollower));
    measureNoteOnDelays();
    measureStepDelays();
    measureModelLoads (PlugIn::synth);
    measureModelLoads (PlugIn::effect);
    measureDropouts (seconds > 0.0 ? seconds : 30.0);
    return 0;
}
