// Feeds the plug-ins' readers of documents from hosts and files random and mutated documents, on a
// thread with a small stack, so that a reader that lets JUCE's recursive parsers go deep crashes
// here at once. Not a test; run by hand:
//
//   build/tests/klov_document_fuzz [--seed N] [--seconds S] [--count N] [--findings DIR]
//
// --seed      seeds the mutations (default 1): the same seed and count give the same inputs
// --seconds   stops after this long (default 60)
// --count     stops after this many inputs (default: no limit)
// --findings  where inputs that break a property are written (default: the current folder)
//
// The state reader: readSavedStateXml on every text in JUCE's binary XML frame, and
// restoreSavedState into a parameter state of each plug-in's layout. The metadata reader: the
// JSON check with JUCE's parser behind it on every text, and readModelMetadataJson on a model file
// carrying the text as its "metadata.json" (stored, and now and then deflated). Seeds: a state of
// each plug-in as it saves it (one naming a model whose time stamp needs escaping), the built-in
// models' metadata, metadata made as the model writer appends it, and documents that hide deep
// nesting from a reader that takes them otherwise than JUCE does. Mutations: bit flips, bytes
// set, inserted and deleted, fragments repeated (nesting), markup tokens inserted, ranges wrapped
// in elements or arrays (nesting that stays well-formed), seeds spliced.
//
// Properties besides not crashing: every XML tree JUCE builds from a text the check accepted nests
// no deeper than the bound, and so does the value tree a restore leaves, all of whose parameters
// are finite; every var JUCE parses from JSON the check accepted nests no deeper than its bound.
// A crash writes the input that caused it to klov-fuzz-crash.bin in the findings folder.
#include "engine/library/JsonDocument.h"
#include "engine/library/ModelMetadata.h"
#include "engine/models/BuiltInModels.h"
#include "engine/processor/PluginProcessor.h"
#include "engine/processor/SavedState.h"
#include "engine/processor/SavedStateXml.h"
#include "tests/support/DeflatedMetadata.h"
#include "tests/support/ParameterStateFixture.h"
#include "tests/support/StateDocuments.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/TimbreModelFixture.h"
#include "tools/modelwriter/MetadataArchive.h"
#include "variants/PluginVariants.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;
using Text = std::string;

constexpr size_t fuzzStackBytes = 256 * 1024;
constexpr size_t maxStateBytes = 1 << 20;
constexpr size_t maxMetadataTextBytes = (1 << 20) + (1 << 16); // some past the reader's limit

// ---- Crash capture: the input that runs is written out by the signal handler -----------------

struct CurrentInput
{
    const char* data = nullptr;
    size_t size = 0;
};

volatile CurrentInput current;
int crashFile = -1;

void writeAll (int fd, const char* data, size_t size) noexcept
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<size_t> (written);
    }
}

extern "C" void onCrash (int signalNumber)
{
    const char message[] = "klov_document_fuzz: crashed; the input is in klov-fuzz-crash.bin\n";
    writeAll (STDERR_FILENO, message, sizeof (message) - 1);
    if (crashFile >= 0 && current.data != nullptr)
        writeAll (crashFile, current.data, current.size);
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

/** The crash handlers run on a stack of their own, since a stack overflow leaves none. */
void installCrashHandlers (std::vector<char>& alternateStack)
{
    stack_t stack {};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    ::sigaltstack (&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = onCrash;
    action.sa_flags = SA_ONSTACK;
    sigemptyset (&action.sa_mask);
    for (const int signalNumber : { SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL })
        ::sigaction (signalNumber, &action, nullptr);
}

// ---- Depth of what the parsers built, measured without recursion ------------------------------

/** The levels from the root down, the root the first: `children (node, add)` calls add for each
    child that is a level of its own. */
template <typename Node, typename Children>
int depthOf (Node root, Children children)
{
    int deepest = 0;
    std::vector<std::pair<Node, int>> pending { { root, 1 } };
    while (! pending.empty())
    {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max (deepest, depth);
        children (node, [&pending, below = depth + 1] (Node child) { pending.emplace_back (child, below); });
    }
    return deepest;
}

int xmlDepth (const juce::XmlElement& root)
{
    return depthOf (&root, [] (const juce::XmlElement* element, auto add) {
        for (const auto* child : element->getChildIterator())
            if (! child->isTextElement())
                add (child);
    });
}

int valueTreeDepth (const juce::ValueTree& root)
{
    return depthOf (root, [] (const juce::ValueTree& tree, auto add) {
        for (const auto& child : tree)
            add (child);
    });
}

bool isArrayOrObject (const juce::var& value)
{
    return value.isArray() || value.isObject();
}

/** Levels of arrays and objects; 0 for a value that is neither. */
int varDepth (const juce::var& root)
{
    if (! isArrayOrObject (root))
        return 0;
    return depthOf (&root, [] (const juce::var* value, auto add) {
        const auto addIfLevel = [&add] (const juce::var& child) {
            if (isArrayOrObject (child))
                add (&child);
        };
        if (const auto* array = value->getArray())
            for (const auto& element : *array)
                addIfLevel (element);
        else if (const auto* object = value->getDynamicObject())
            for (const auto& property : object->getProperties())
                addIfLevel (property.value);
    });
}

// ---- Mutations ---------------------------------------------------------------------------------

// Markup and bytes that readers of the two kinds of document take apart.
const std::vector<Text> xmlTokens {
    "<", ">", "/>", "</", "<b>", "</b>", "<b/>", "=", "\"", "'", "&", ";", "&amp;", "&AMP;", "&quot;", "&lt;",
    "&gt;", "&apos;", "&#", "&#x", "&#1", "&#x4", "&#65;", "&#x41;", "&#0;", "&#1114112;", "&z", "&z;", "&;",
    "<!--", "-->", "<?", "?>", "<?pi?>", "<![CDATA[", "]]>", " x=\"", " x='", "<!DOCTYPE", "<!ENTITY", "\x80",
    "\xC2\xA0", "\xC3\xA9", "\xEF\xBF\xBD", "\xF0\x9F", " ", "\t", "\n", "\r", "\v", "PARAM", "PARAMETERS",
    "Parent", "modelTimestamp",
};

const std::vector<Text> jsonTokens {
    "[", "]", "{", "}", "\"", "'", ":", ",", "\\", "\\u", "\\uD800", "\\uDC00", "\\n", "-", "-\"", "0", "01",
    "1.5e-3", "1e", ".", "true", "false", "null", "nan", "inf", " ", "\t", "\n", "\v", "\x80", "\xC3\xA9",
    "\"a\":", "{\"a\":", "[-\",", "\"export_time\"",
};

/** What a range of a document may be wrapped in, from just before one of `startsBefore` to just
    before one of `endsBefore`: nesting that stays well-formed where the range is. */
struct Wrapper
{
    Text open, close;
    const char* startsBefore;
    const char* endsBefore;
};

const std::vector<Wrapper> xmlWrappers {
    { "<w>", "</w>", "<", "<" },
    { "<w a=\"&amp;\">", "</w>", "<", "<" },
    { "<w><v/>", "</w>", "<", "<" },
};
const std::vector<Wrapper> jsonWrappers {
    { "[", "]", "[{\"-0123456789tfn", ",]}" },
    { "{\"w\":", "}", "[{\"-0123456789tfn", ",]}" },
    { "[1,", "]", "[{\"-0123456789tfn", ",]}" },
};

/** Fragments repeated many times over: nesting in either kind of document. */
const std::vector<Text> nestingFragments {
    "<b>", "<b x=\"1\">", "[", "{\"a\":", "[{\"a\":", "[1,", "&#x", "&z", "<!--", "<?", "\"", "\x80",
};

class Mutator
{
public:
    explicit Mutator (juce::uint64 seed) : random (seed) {}

    size_t below (size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t> (0, n - 1) (random); }
    bool oneIn (size_t n) { return below (n) == 0; }

    /** A random document or a mutated seed, at most maxBytes long. */
    Text next (const std::vector<Text>& corpus, const std::vector<Text>& tokens, const std::vector<Wrapper>& wrappers,
               size_t maxBytes)
    {
        if (oneIn (64))
            return randomBytes (below (4096));

        auto text = corpus[below (corpus.size())];
        const auto mutations = 1 + below (8);
        for (size_t m = 0; m < mutations; ++m)
            mutate (text, corpus, tokens, wrappers);
        if (text.size() > maxBytes)
            text.resize (maxBytes);
        return text;
    }

private:
    Text randomBytes (size_t size)
    {
        Text text (size, '\0');
        for (auto& c : text)
            c = static_cast<char> (below (256));
        return text;
    }

    size_t position (const Text& text) { return below (text.size() + 1); }

    void mutate (Text& text, const std::vector<Text>& corpus, const std::vector<Text>& tokens,
                 const std::vector<Wrapper>& wrappers)
    {
        switch (below (10))
        {
            case 0: // a bit flipped
                if (! text.empty())
                    text[below (text.size())] ^= static_cast<char> (1 << below (8));
                break;
            case 1: // a byte set
                if (! text.empty())
                    text[below (text.size())] = static_cast<char> (below (256));
                break;
            case 2: // bytes inserted
                text.insert (position (text), randomBytes (1 + below (8)));
                break;
            case 3: // a range deleted
                if (! text.empty())
                {
                    const auto at = below (text.size());
                    text.erase (at, 1 + below (std::min<size_t> (text.size() - at, 64)));
                }
                break;
            case 4:
            case 5: // a markup token inserted, or put in place of a byte
            {
                const auto at = position (text);
                if (at < text.size() && oneIn (2))
                    text.erase (at, 1);
                text.insert (at, tokens[below (tokens.size())]);
                break;
            }
            case 6: // a fragment of the text repeated
                if (! text.empty())
                {
                    const auto at = below (text.size());
                    const auto fragment = text.substr (at, 1 + below (std::min<size_t> (text.size() - at, 16)));
                    Text repeated;
                    for (size_t n = 1 + below (oneIn (8) ? 100000 : 64); n > 0; --n)
                        repeated += fragment;
                    text.insert (at, repeated);
                }
                break;
            case 7: // nesting: a fragment repeated thousands of times
            {
                const auto& fragment = nestingFragments[below (nestingFragments.size())];
                Text repeated;
                for (size_t n = 1 + below (oneIn (2) ? 100000 : 32); n > 0; --n)
                    repeated += fragment;
                text.insert (position (text), repeated);
                break;
            }
            case 8: // a range wrapped, once or a few times over
            {
                const auto& wrapper = wrappers[below (wrappers.size())];
                const auto from = text.find_first_of (wrapper.startsBefore, position (text));
                if (from == Text::npos)
                    break;
                auto to = text.find_first_of (wrapper.endsBefore, from + 1 + below (text.size() - from));
                if (to == Text::npos)
                    to = text.size();
                for (auto n = 1 + below (4); n > 0; --n)
                {
                    text.insert (to, wrapper.close);
                    text.insert (from, wrapper.open);
                    to += wrapper.open.size();
                }
                break;
            }
            default: // spliced with another seed
            {
                const auto& other = corpus[below (corpus.size())];
                text = text.substr (0, position (text)) + other.substr (below (other.size() + 1));
                break;
            }
        }
    }

    std::mt19937_64 random;
};

// ---- Seeds -------------------------------------------------------------------------------------

Text xmlTextOf (const juce::MemoryBlock& block)
{
    return Text (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

/** A state of each plug-in as it saves it, one naming a user model whose time stamp JUCE's writer
    escapes, and the documents that hide deep nesting. */
std::vector<Text> stateSeeds (const klov::test::TemporaryHome& home)
{
    klov::test::TimbreModelSpec escaped;
    escaped.metadataJson = klov::test::fixtureMetadata (R"(x & \"y\" <z> 'w'\n\t caf\u00e9 )"
                                                        "\xE2\x82\xAC");
    home.addModelFile ("Escaped.tflite", klov::test::makeTimbreModel (escaped));

    std::vector<Text> seeds;
    for (const auto variant : { klov::Variant::Instrument, klov::Variant::Effect })
    {
        KLOVAudioProcessor processor (klov::makePluginVariant (variant));
        for (const int model : { 0, 11 })
        {
            processor.setModel (model);
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            seeds.push_back (xmlTextOf (block));
        }
    }
    // Their nesting a few levels deep, for the mutations to repeat.
    for (auto [description, text] : klov::test::hostileStateElements())
    {
        const auto deep = text.find ("<b><b><b><b>");
        if (deep != Text::npos)
            text.replace (deep, text.find_first_not_of ("<b>", deep) - deep, "<b><b><b><b>");
        seeds.push_back (text.substr (0, 4096));
    }
    seeds.push_back ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- c --><Parent><![CDATA[<x>]]></Parent><?pi?>");
    return seeds;
}

Text metadataOf (const void* data, size_t size)
{
    juce::MemoryInputStream bytes (data, size, false);
    juce::ZipFile archive (bytes);
    const auto index = archive.getIndexOfFileName ("metadata.json", true);
    std::unique_ptr<juce::InputStream> entry (index >= 0 ? archive.createStreamForEntry (index) : nullptr);
    return entry != nullptr ? entry->readEntireStreamAsString().toStdString() : Text {};
}

/** The built-in models' metadata, the fixture's, and documents that hide deep nesting. */
std::vector<Text> metadataSeeds()
{
    std::vector<Text> seeds;
    for (const auto& model : klov::builtInTimbreModels())
        seeds.push_back (metadataOf (model.data, model.size));
    seeds.push_back (klov::test::fixtureMetadata ("2024-01-01 00:00:00.000000"));
    seeds.push_back (klov::test::fixtureMetadataNestedTo ("at-the-bound", maxMetadataDepth));
    seeds.push_back (klov::test::fixtureMetadataNestedTo ("past-the-bound", maxMetadataDepth + 1));
    seeds.push_back (R"({"export_time": "x", "a": [-",[[[[[[[[[[[[[[[[[[)");
    seeds.push_back (R"({"s": "\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00", "n": [-0.5e+3, 0, 1E2], "t": true})");
    seeds.push_back (Text (4096, '['));
    return seeds;
}

// ---- The runs ----------------------------------------------------------------------------------

struct Options
{
    juce::uint64 seed = 1;
    double seconds = 60.0;
    juce::int64 count = -1;
    juce::File findings = juce::File::getCurrentWorkingDirectory();
};

struct Counts
{
    juce::int64 stateInputs = 0, stateAccepted = 0, stateRefusedByJuce = 0, restores = 0, deepestState = 0;
    juce::int64 jsonInputs = 0, jsonAccepted = 0, jsonRefusedByJuce = 0, modelFiles = 0, deepestJson = 0;
    juce::int64 findings = 0;
};

class Fuzz
{
public:
    Fuzz (const Options& optionsToUse, std::vector<Text> states, std::vector<Text> metadata)
        : options (optionsToUse), mutator (optionsToUse.seed), stateCorpus (std::move (states)),
          jsonCorpus (std::move (metadata)), modelPrefix (klov::test::makeTimbreModel())
    {
    }

    void run()
    {
        std::vector<char> alternateStack (64 * 1024);
        installCrashHandlers (alternateStack);

        const auto start = Clock::now();
        auto lastReport = start;
        for (juce::int64 n = 0; options.count < 0 || n < options.count; ++n)
        {
            const auto now = Clock::now();
            const auto elapsed = std::chrono::duration<double> (now - start).count();
            if (options.count < 0 && elapsed >= options.seconds)
                break;
            if (now - lastReport >= std::chrono::seconds (30))
            {
                lastReport = now;
                std::printf ("%6.0f s: %lld state texts (%lld accepted), %lld metadata texts (%lld accepted), "
                             "%lld findings\n",
                             elapsed, counts.stateInputs, counts.stateAccepted, counts.jsonInputs,
                             counts.jsonAccepted, counts.findings);
                std::fflush (stdout);
            }

            if (n % 2 == 0)
                runState (mutator.next (stateCorpus, xmlTokens, xmlWrappers, maxStateBytes));
            else
                runMetadata (mutator.next (jsonCorpus, jsonTokens, jsonWrappers, maxMetadataTextBytes));
        }
    }

    const Counts& getCounts() const noexcept { return counts; }

private:
    void setCurrent (const Text& text) noexcept
    {
        current.data = text.data();
        current.size = text.size();
    }

    void finding (const char* what, const Text& input)
    {
        ++counts.findings;
        const auto name = "klov-fuzz-finding-" + juce::String (counts.findings) + ".bin";
        const auto file = options.findings.getChildFile (name);
        file.replaceWithData (input.data(), input.size());
        std::printf ("finding: %s (%s)\n", what, file.getFullPathName().toRawUTF8());
        std::fflush (stdout);
    }

    /** Accepted inputs join the corpus, so that mutations go on from what the check takes. */
    void keep (std::vector<Text>& corpus, const Text& text)
    {
        constexpr size_t maxCorpus = 2000;
        if (text.size() > 65536)
            return;
        if (corpus.size() < maxCorpus)
            corpus.push_back (text);
        else
            corpus[mutator.below (maxCorpus)] = text;
    }

    void runState (const Text& text)
    {
        setCurrent (text);
        ++counts.stateInputs;
        const auto block = klov::test::binaryBlock (text);
        const auto size = static_cast<int> (block.getSize());

        // The text as the reader takes it from the block: up to its first zero byte.
        const auto accepted = klov::isWholeXmlDocument (text.c_str(), klov::maxSavedStateDepth);
        if (accepted)
        {
            ++counts.stateAccepted;
            if (oneIn (4))
                keep (stateCorpus, text);
        }
        if (const auto xml = klov::readSavedStateXml (block.getData(), size))
        {
            const auto depth = xmlDepth (*xml);
            counts.deepestState = std::max<juce::int64> (counts.deepestState, depth);
            if (depth > klov::maxSavedStateDepth)
                finding ("an XML tree deeper than the bound", text);
            if (! accepted)
                finding ("a state read that the check refuses", text);
        }
        else if (accepted)
        {
            ++counts.stateRefusedByJuce;
        }

        for (auto* parameters : { &instrument, &effect })
        {
            ++counts.restores;
            klov::restoreSavedState (block.getData(), size, parameters->parameters());
            const auto& state = parameters->parameters().state;
            if (valueTreeDepth (state) > klov::maxSavedStateDepth)
                finding ("a parameter state deeper than the bound", text);
            for (const auto* parameter : parameters->parameters().processor.getParameters())
                if (! std::isfinite (parameter->getValue()))
                    finding ("a parameter that is not finite", text);
        }
    }

    void runMetadata (const Text& text)
    {
        setCurrent (text);
        ++counts.jsonInputs;
        const auto decoded = juce::String::createStringFromData (text.data(), static_cast<int> (text.size()));
        if (klov::isWholeJsonDocument (decoded.toRawUTF8(), maxMetadataDepth))
        {
            ++counts.jsonAccepted;
            juce::var parsed;
            if (juce::JSON::parse (decoded, parsed).failed())
                ++counts.jsonRefusedByJuce;
            const auto depth = varDepth (parsed);
            counts.deepestJson = std::max<juce::int64> (counts.deepestJson, depth);
            if (depth > maxMetadataDepth)
                finding ("a JSON value deeper than the bound", text);
            if (oneIn (4))
                keep (jsonCorpus, text);
        }

        // The reader of model files, on the text appended as "metadata.json", and now and then
        // deflated with a declared size of 0.
        ++counts.modelFiles;
        auto file = modelPrefix;
        if (oneIn (16))
            file = klov::test::withDeflatedMetadata (std::move (file), text, 0, 0);
        else
            klov::modelwriter::appendMetadata (file, text);
        const auto metadata = readModelMetadataJson (file.data(), file.size());
        if (varDepth (metadata) > maxMetadataDepth)
            finding ("metadata deeper than the bound", text);
        const ModelEntry entry ("fuzz", {}, file.data(), file.size());
        [[maybe_unused]] const auto read = readModelMetadata (entry);
    }

    bool oneIn (size_t n) { return mutator.below (n) == 0; }

    Options options;
    Mutator mutator;
    std::vector<Text> stateCorpus, jsonCorpus;
    std::vector<uint8_t> modelPrefix;
    klov::test::ParameterStateFixture instrument { klov::Variant::Instrument }, effect { klov::Variant::Effect };
    Counts counts;
};

bool parseOptions (int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);
        const auto value = [&]() -> juce::String { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };
        if (argument == "--seed")
            options.seed = static_cast<juce::uint64> (value().getLargeIntValue());
        else if (argument == "--seconds")
            options.seconds = value().getDoubleValue();
        else if (argument == "--count")
            options.count = value().getLargeIntValue();
        else if (argument == "--findings")
            options.findings = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else
            return false;
    }
    return true;
}

void* runOnSmallStack (void* fuzz)
{
    static_cast<Fuzz*> (fuzz)->run();
    return nullptr;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    if (! parseOptions (argc, argv, options))
    {
        std::fprintf (stderr, "usage: %s [--seed N] [--seconds S] [--count N] [--findings DIR]\n", argv[0]);
        return 2;
    }
    options.findings.createDirectory();

    // The plug-ins' processors need JUCE and scan the user model folder: a temporary home.
    const klov::test::TemporaryHome home;
    const juce::ScopedJuceInitialiser_GUI juce;

    const auto crashPath = options.findings.getChildFile ("klov-fuzz-crash.bin").getFullPathName();
    crashFile = ::open (crashPath.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    Fuzz fuzz (options, stateSeeds (home), metadataSeeds());
    std::printf ("klov_document_fuzz: seed %llu, %s, a %zu KiB stack\n", static_cast<unsigned long long> (options.seed),
                 options.count >= 0 ? (juce::String (options.count) + " inputs").toRawUTF8()
                                    : (juce::String (options.seconds) + " s").toRawUTF8(),
                 fuzzStackBytes / 1024);
    std::fflush (stdout);

    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setstacksize (&attributes, fuzzStackBytes);
    pthread_t thread;
    if (const int error = pthread_create (&thread, &attributes, runOnSmallStack, &fuzz); error != 0)
    {
        std::fprintf (stderr, "cannot start a thread with a %zu-byte stack: %s\n", fuzzStackBytes,
                      std::strerror (error));
        return 1;
    }
    pthread_join (thread, nullptr);
    pthread_attr_destroy (&attributes);
    ::close (crashFile);
    juce::File (crashPath).deleteFile(); // nothing crashed

    const auto& c = fuzz.getCounts();
    std::printf ("state texts:    %lld run, %lld accepted by the check (%lld of those refused by JUCE's parser), "
                 "%lld restores, deepest accepted %lld\n",
                 c.stateInputs, c.stateAccepted, c.stateRefusedByJuce, c.restores, c.deepestState);
    std::printf ("metadata texts: %lld run, %lld accepted by the check (%lld of those refused by JUCE's parser), "
                 "%lld model files read, deepest accepted %lld\n",
                 c.jsonInputs, c.jsonAccepted, c.jsonRefusedByJuce, c.modelFiles, c.deepestJson);
    std::printf ("findings:       %lld\n", c.findings);
    return c.findings == 0 ? 0 : 1;
}
