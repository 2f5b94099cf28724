// When the built plug-ins sound, measured from outside as a host plays them: loads the .vst3
// modules through JUCE's VST3 hosting and prints
//   - for both plug-ins, a table of host rates, block patterns and announced maxima: the latency
//     each reports and where a note-on (synth) or a tone onset (effect) on a frame boundary comes
//     out, offline and in real time (a host thread at the pace of an audio device);
//   - what state restores while playing in real time do: the silence of each model load, and
//     where a sound after the restores comes out against one before them;
//   - the dropouts of 30 s of real time at three block sizes while every core is kept busy by
//     normal-priority threads.
// Not a test: run by hand, inside the build root, for example
//   scripts/in-root xvfb-run -a build/tests/klov_plugin_timing [seconds of busy real time]
#include "tests/support/BlockRenderer.h"
#include "tests/support/BusyCores.h"
#include "tests/support/RealtimeHost.h"
#include "tests/support/TemporaryHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

void measureDelays (PlugIn plugIn)
{
    const std::vector<Pattern> patterns { { "64", { 64 }, 64 },          { "512", { 512 }, 512 },
                                          { "2048", { 2048 }, 2048 },    { "1..2048", varyingSizes(), 2048 },
                                          { "256 of 8192", { 256 }, 8192 }, { "256 of 60000", { 256 }, 60000 } };
    std::printf ("\n%s: a %s on a frame boundary, where its first sample is centred and where it passes -80 dBFS,"
                 " in samples after it\n",
                 nameOf (plugIn), plugIn == PlugIn::effect ? "tone onset" : "note-on");
    std::printf ("   rate  blocks         latency   offline (centre / -80 dB)   real time (centre / -80 dB)   "
                 "centre - latency (ms)\n");
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& pattern : patterns)
        {
            auto offline = load (plugIn, rate, pattern.announced, true);
            auto live = load (plugIn, rate, pattern.announced, false);
            if (offline == nullptr || live == nullptr)
            {
                std::printf ("   cannot load the %s\n", nameOf (plugIn));
                return;
            }
            const int latency = offline->getLatencySamples();
            const int hop = hopAt (rate);
            const int onset = (static_cast<int> (0.3 * rate) / hop + 1) * hop;
            const int length = onset + latency + static_cast<int> (0.2 * rate);
            const std::vector<TimedMidi> events { { onset, juce::MidiMessage::noteOn (1, 60, 1.0f) } };
            const auto input = toneFrom (onset, length, rate);

            const auto bounced = plugIn == PlugIn::effect
                                     ? klov::test::processBlockPattern (*offline, input, pattern.sizes)
                                     : klov::test::renderBlockPattern (*offline, 2, length, pattern.sizes, events);
            klov::test::RealtimePlay play;
            play.sampleRate = rate;
            play.seconds = length / rate;
            play.blockSizes = pattern.sizes;
            if (plugIn == PlugIn::effect)
                play.input = &input;
            else
                play.events = events;
            play.keepOutput = true;
            const auto played = klov::test::playInRealTime (*live, play);
            offline->releaseResources();
            live->releaseResources();

            const auto atOffline = arrivalOf (bounced, onset, rate);
            const auto atRealtime = arrivalOf (played.output, onset, rate);
            std::printf ("  %6d  %-13s  %7d   %7d / %7d           %7d / %7d             %+.3f / %+.3f\n",
                         static_cast<int> (rate), pattern.name, latency, atOffline.centre, atOffline.audible,
                         atRealtime.centre, atRealtime.audible, 1000.0 * (atOffline.centre - latency) / rate,
                         1000.0 * (atRealtime.centre - latency) / rate);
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
    measureDelays (PlugIn::synth);
    measureDelays (PlugIn::effect);
    measureModelLoads (PlugIn::synth);
    measureModelLoads (PlugIn::effect);
    measureDropouts (seconds > 0.0 ? seconds : 30.0);
    return 0;
}
