// klov_plugin_thread_cpu [options]: what every thread of a host process costs while the built
// plug-ins play in real time.
//
// Each built module is loaded through JUCE's VST3 hosting, as a host loads it, once per instance;
// one host thread plays all instances at the pace of an audio device (tests/support/
// RealtimeHost): a held note (A3, velocity 100) into the synth, a phrase that fluidsynth plays on
// the General MIDI violin into the effect. The program prints, for each module and host rate, the
// CPU time of the process's threads per second of audio, in percent of one core, with the
// instance counts side by side:
//   audio thread in processBlock   the host thread's time inside the instances' processBlock
//   frame loop                     each instance's timer thread: the models and the synthesis
//   model workers                  TensorFlow Lite's and XNNPACK's worker threads
//   other threads                  the rest: this program's main thread, the module's threads
// and their sum, all of the plug-ins' cost; the host thread's own work around the calls (making
// blocks, checking the output) is shown apart.
// None of the plug-ins' threads has a name of its own (JUCE's timer thread asks for one longer
// than the system's 15 characters, and is refused), so each inherits this program's main
// thread's, "klov measure": the program tells them apart by when they appear. An instance that is
// never prepared loads the module first (with the module's own threads); then each measured
// instance's first new thread is its pipeline's timer thread, which starts with the pipeline's
// base class, and the rest are its interpreters' workers, as are threads made during the play
// (TensorFlow Lite makes some workers at a first call). The "frame loop wake-ups" row checks
// the first: a timer thread sleeps and wakes once per tick of its timer.
// The CPU time comes from each thread's own CPU clock, between the host thread's first and last
// block.
//
// Options:
//   --seconds S        audio played per configuration (default 30)
//   --rates LIST       host rates in Hz, comma-separated (default 44100,48000,96000)
//   --instances LIST   instance counts (default 1,4,16)
//   --plugins LIST     synth, effect (default synth,effect)
//   --block N          block size (default 512)
//   --synth BUNDLE     the synth's .vst3 bundle (default: the one this build made)
//   --effect BUNDLE    the effect's .vst3 bundle (default: the one this build made)
//   --threads          also list every thread with its CPU time and how often it slept
// The effect plays silence where its input is silent (before the phrase's first note and between
// notes), so its "silent blocks" row is not zero; the synth's should be.
#include "tests/support/FluidsynthRender.h"
#include "tests/support/RealtimeHost.h"
#include "tests/support/TemporaryHome.h"
#include "tools/measure/ThreadCpuTimes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

namespace
{
using klov::measure::sampleThreadCpuTimes;
using klov::measure::ThreadCpuTime;

constexpr const char* mainThreadName = "klov measure";
constexpr const char* hostThreadName = "host audio";

enum class Role
{
    processBlock,
    audio,
    frameLoop,
    modelWorker,
    other
};
constexpr Role roles[] { Role::processBlock, Role::frameLoop, Role::modelWorker, Role::other };

const char* roleName (Role role)
{
    switch (role)
    {
        case Role::processBlock:
            return "audio thread in processBlock";
        case Role::audio:
            return "host audio thread";
        case Role::frameLoop:
            return "frame loop (timer threads)";
        case Role::modelWorker:
            return "model worker threads";
        case Role::other:
            break;
    }
    return "other threads";
}

struct Options
{
    double seconds = 30.0;
    std::vector<double> rates { 44100.0, 48000.0, 96000.0 };
    std::vector<int> instances { 1, 4, 16 };
    juce::StringArray plugins { "synth", "effect" };
    int blockSize = 512;
    juce::String synthBundle { KLOV_SYNTH_VST3 };
    juce::String effectBundle { KLOV_EFFECT_VST3 };
    bool listThreads = false;
};

struct ThreadRow
{
    pid_t tid;
    ThreadCpuTime used; // over the play: CPU time and switches
    Role role;
};

struct Measurement
{
    int instances = 0;
    double seconds = 0.0;
    std::vector<ThreadRow> threads;
    klov::test::RealtimeReport report;

    double percent (Role role) const
    {
        if (role == Role::processBlock)
            return 100.0 * report.processBlockCpuSeconds / seconds;

        double cpu = 0.0;
        for (const auto& thread : threads)
            if (thread.role == role)
                cpu += thread.used.cpuSeconds;
        return 100.0 * cpu / seconds;
    }

    /** What the plug-ins cost: processBlock on the host thread and every thread of their own. */
    double percentOfPlugins() const
    {
        double all = 0.0;
        for (const auto role : roles)
            all += percent (role);
        return all;
    }

    /** The host thread's own work around the calls: making the blocks, checking what came out. */
    double percentOfHostWork() const { return percent (Role::audio) - percent (Role::processBlock); }

    /** Voluntary switches (sleeps) per second, per thread of the role. */
    double wakeUpsPerSecond (Role role) const
    {
        long sleeps = 0;
        for (const auto& thread : threads)
            if (thread.role == role)
                sleeps += thread.used.voluntarySwitches;
        return static_cast<double> (sleeps) / seconds / std::max (1, count (role));
    }

    int count (Role role) const
    {
        return static_cast<int> (std::count_if (threads.begin(), threads.end(),
                                                [role] (const ThreadRow& thread) { return thread.role == role; }));
    }
};

[[noreturn]] void fail (const juce::String& message)
{
    std::fprintf (stderr, "klov_plugin_thread_cpu: %s\n", message.toRawUTF8());
    std::exit (1);
}

Options parseOptions (int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String option (argv[i]);
        const auto value = [&]
        {
            if (i + 1 >= argc)
                fail ("missing value after " + option);
            return juce::String (argv[++i]);
        };
        const auto list = [&] { return juce::StringArray::fromTokens (value(), ",", ""); };

        if (option == "--seconds")
            options.seconds = value().getDoubleValue();
        else if (option == "--rates")
        {
            options.rates.clear();
            for (const auto& rate : list())
                options.rates.push_back (rate.getDoubleValue());
        }
        else if (option == "--instances")
        {
            options.instances.clear();
            for (const auto& count : list())
                options.instances.push_back (count.getIntValue());
        }
        else if (option == "--plugins")
            options.plugins = list();
        else if (option == "--block")
            options.blockSize = value().getIntValue();
        else if (option == "--synth")
            options.synthBundle = value();
        else if (option == "--effect")
            options.effectBundle = value();
        else if (option == "--threads")
            options.listThreads = true;
        else
            fail ("unknown option " + option + " (see the head of tools/measure/PluginThreadCpu.cpp)");
    }
    if (options.seconds <= 0.0 || options.blockSize <= 0)
        fail ("--seconds and --block must be positive");
    for (const auto& plugin : options.plugins)
        if (plugin != "synth" && plugin != "effect")
            fail ("--plugins takes synth and effect, not " + plugin);
    return options;
}

juce::PluginDescription describe (const juce::String& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (bundle).getFullPathName());
    if (found.size() != 1)
        fail ("found " + juce::String (found.size()) + " plug-ins in " + bundle);
    return *found.getFirst();
}

/** About eight seconds of violin, one note after another with hardly a gap, looped by the host. */
juce::AudioBuffer<float> violinPhrase (double sampleRate)
{
    constexpr int violin = 40;
    std::vector<klov::test::PhraseNote> notes;
    double on = 0.2;
    for (const int note : { 55, 59, 62, 67, 71, 74, 79, 74 })
    {
        notes.push_back ({ note, 100, on, on + 0.9 });
        on += 1.0;
    }
    juce::StringArray problems;
    auto phrase = klov::test::renderWithFluidsynth (violin, notes, on, sampleRate, problems);
    if (! problems.isEmpty())
        fail (problems.joinIntoString ("; "));
    return phrase;
}

using ThreadIds = std::set<pid_t>;

ThreadIds threadIds()
{
    ThreadIds ids;
    for (const auto& [tid, thread] : sampleThreadCpuTimes())
        ids.insert (tid);
    return ids;
}

/** The threads in `now` that `known` lacks, in the order they were made (thread IDs grow), and
    adds them to `known`. */
std::vector<pid_t> newThreads (ThreadIds& known)
{
    std::vector<pid_t> made;
    for (const pid_t tid : threadIds())
        if (known.insert (tid).second)
            made.push_back (tid);
    return made;
}

std::unique_ptr<juce::AudioPluginInstance> loadInstance (const juce::PluginDescription& description,
                                                         double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto plugin = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
    if (plugin == nullptr)
        fail ("cannot load " + description.fileOrIdentifier + ": " + error);
    return plugin;
}

Measurement measure (const juce::PluginDescription& description, bool isEffect, double sampleRate, int instances,
                     const Options& options, const juce::AudioBuffer<float>& input)
{
    // An instance that is never prepared loads the module, whose own threads then start with it;
    // it stays, idle, until the measurement ends, so every instance below brings only its own.
    auto idle = loadInstance (description, sampleRate, options.blockSize);
    auto known = threadIds();

    std::map<pid_t, Role> roleOf;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    std::vector<juce::AudioProcessor*> processors;
    for (int i = 0; i < instances; ++i)
    {
        auto plugin = loadInstance (description, sampleRate, options.blockSize);
        // The pipeline's timer thread starts with the pipeline's base class, before the
        // interpreters it owns make their workers.
        const auto made = newThreads (known);
        for (size_t t = 0; t < made.size(); ++t)
            roleOf[made[t]] = t == 0 ? Role::frameLoop : Role::modelWorker;

        plugin->setNonRealtime (false);
        plugin->prepareToPlay (sampleRate, options.blockSize); // builds the timbre model
        for (const pid_t tid : newThreads (known))
            roleOf[tid] = Role::modelWorker;

        processors.push_back (plugin.get());
        plugins.push_back (std::move (plugin));
    }

    klov::test::RealtimePlay play;
    play.sampleRate = sampleRate;
    play.seconds = options.seconds;
    play.blockSizes = { options.blockSize };
    play.threadName = hostThreadName;
    if (isEffect)
        play.input = &input;
    else
        play.events = { { 0, juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100) } };
    play.settleSeconds = 1.0;

    std::map<pid_t, ThreadCpuTime> atStart, atEnd;
    play.beforeFirstBlock = [&] { atStart = sampleThreadCpuTimes(); };
    play.afterLastBlock = [&] { atEnd = sampleThreadCpuTimes(); };

    Measurement measurement;
    measurement.instances = instances;
    measurement.seconds = options.seconds;
    measurement.report = klov::test::playInRealTime (processors, play);

    for (auto* processor : processors)
        processor->releaseResources();
    processors.clear();
    plugins.clear();
    idle.reset();

    for (const auto& [tid, end] : atEnd)
    {
        // Threads that were there before the instances are this program's, the module's and the
        // idle instance's; a thread made during the play was made by a frame loop's first model
        // call (TensorFlow Lite makes some workers only when an operator first needs them).
        auto role = Role::other;
        if (end.name == hostThreadName)
            role = Role::audio;
        else if (const auto found = roleOf.find (tid); found != roleOf.end())
            role = found->second;
        else if (known.count (tid) == 0)
            role = Role::modelWorker;
        ThreadRow row { tid, end, role };
        if (const auto start = atStart.find (tid); start != atStart.end())
        {
            row.used.cpuSeconds -= start->second.cpuSeconds;
            row.used.voluntarySwitches -= start->second.voluntarySwitches;
            row.used.involuntarySwitches -= start->second.involuntarySwitches;
        }
        measurement.threads.push_back (row);
    }
    return measurement;
}

void printTable (const juce::String& title, const std::vector<Measurement>& columns)
{
    std::printf ("\n%s\n", title.toRawUTF8());
    std::printf ("  %-34s", "percent of one core per s of audio");
    for (const auto& column : columns)
        std::printf ("%11d inst.", column.instances);
    std::printf ("\n");

    const auto row = [&] (const char* name, auto value)
    {
        std::printf ("  %-34s", name);
        for (const auto& column : columns)
            std::printf ("%17.2f", value (column));
        std::printf ("\n");
    };
    for (const auto role : roles)
        row (roleName (role), [role] (const Measurement& m) { return m.percent (role); });
    row ("all of the plug-ins", [] (const Measurement& m) { return m.percentOfPlugins(); });
    row ("all of the plug-ins per instance", [] (const Measurement& m) { return m.percentOfPlugins() / m.instances; });
    row ("(the host thread's own work)", [] (const Measurement& m) { return m.percentOfHostWork(); });

    const auto countRow = [&] (const char* name, auto value)
    {
        std::printf ("  %-34s", name);
        for (const auto& column : columns)
            std::printf ("%17d", value (column));
        std::printf ("\n");
    };
    countRow ("model worker threads (count)", [] (const Measurement& m) { return m.count (Role::modelWorker); });
    row ("frame loop wake-ups per s (each)",
         [] (const Measurement& m) { return m.wakeUpsPerSecond (Role::frameLoop); });
    countRow ("silent blocks after the first s",
              [] (const Measurement& m) { return m.report.silentBlocksAfterSettled; });
    countRow ("host stalls (blocks > 15 ms late)", [] (const Measurement& m) { return m.report.hostStalls; });
}

void printThreads (const Measurement& measurement)
{
    std::printf ("    %d instance(s): thread, role, %% of one core, sleeps per s, preemptions per s\n",
                 measurement.instances);
    auto threads = measurement.threads;
    std::sort (threads.begin(), threads.end(), [] (const auto& a, const auto& b) { return a.tid < b.tid; });
    for (const auto& thread : threads)
        std::printf ("      %7d %-16s %-28s %7.2f %9.1f %9.1f\n", static_cast<int> (thread.tid),
                     thread.used.name.c_str(), roleName (thread.role),
                     100.0 * thread.used.cpuSeconds / measurement.seconds,
                     static_cast<double> (thread.used.voluntarySwitches) / measurement.seconds,
                     static_cast<double> (thread.used.involuntarySwitches) / measurement.seconds);
}
} // namespace

int main (int argc, char** argv)
{
    // Threads inherit their creator's name: the workers that interpreters make while this thread
    // builds them carry this one.
    pthread_setname_np (pthread_self(), mainThreadName);

    const auto options = parseOptions (argc, argv);
    const klov::test::TemporaryHome home; // the plug-ins create their user model folder there
    const juce::ScopedJuceInitialiser_GUI juce;

    for (const auto& plugin : options.plugins)
    {
        const bool isEffect = plugin == "effect";
        const auto description = describe (isEffect ? options.effectBundle : options.synthBundle);

        for (const double rate : options.rates)
        {
            const auto input = isEffect ? violinPhrase (rate) : juce::AudioBuffer<float>();
            std::vector<Measurement> columns;
            for (const int instances : options.instances)
                columns.push_back (measure (description, isEffect, rate, instances, options, input));

            printTable (description.name + " at " + juce::String (rate, 0) + " Hz, blocks of "
                            + juce::String (options.blockSize) + ", " + juce::String (options.seconds) + " s"
                            + (isEffect ? " of a violin phrase" : " of a held note") + "\n  "
                            + description.fileOrIdentifier,
                        columns);
            if (options.listThreads)
                for (const auto& column : columns)
                    printThreads (column);
            std::fflush (stdout);
        }
    }
    return 0;
}
