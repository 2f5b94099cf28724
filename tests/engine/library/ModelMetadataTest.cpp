// The description appended to a model file, read back as the editor and the model library see it,
// through every shape of archive a user's file may carry.
#include "engine/library/ModelLibrary.h"
#include "engine/library/ModelMetadata.h"
#include "tests/support/DeflatedMetadata.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TimbreModelFixture.h"
#include "tools/modelwriter/MetadataArchive.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using klov::modelwriter::ArchiveEntry;
using klov::modelwriter::ArchiveOptions;
using klov::test::withDeflatedMetadata;
using Bytes = std::vector<uint8_t>;

// The JSON every full-metadata case stores: the six values ModelMetadata holds, plus frame_rate
// and num_harmonics, which no field takes and which the expected value full leaves out.
const std::string fullJson = R"({"mean_min_pitch_note_hz": 98.5, "mean_max_pitch_note_hz": 1046.25,
    "mean_min_power_note": -71.5, "mean_max_power_note": -12.75, "version": "2.1",
    "export_time": "2023-11-02 17:45:01.123456", "frame_rate": 50, "num_harmonics": 60})";

const Bytes& plainModel()
{
    // Built on first use and kept for the whole run; callers that add to it first assign it to a
    // Bytes of their own, since auto deduces a value rather than a reference.
    static const Bytes model = klov::test::makeTimbreModel();
    return model;
}

Bytes withArchive (const std::vector<ArchiveEntry>& entries, ArchiveOptions options = {})
{
    auto file = plainModel();
    // Appends the archive after the model's bytes; by default its offsets count from the start of
    // the whole file, which the readers require, as the offsetsFromFileStart = false case shows.
    klov::modelwriter::appendArchive (file, entries, options);
    return file;
}

Bytes withMetadata (const std::string& json)
{
    // One stored entry, under the name the readers look for.
    return withArchive ({ { "metadata.json", json } });
}

uint32_t read32 (const Bytes& b, size_t at)
{
    // Little-endian, as every ZIP field is; the caller keeps at + 3 within b.
    return uint32_t (b[at]) | uint32_t (b[at + 1]) << 8 | uint32_t (b[at + 2]) << 16 | uint32_t (b[at + 3]) << 24;
}

void write32 (Bytes& b, size_t at, uint32_t value)
{
    // Writes the low byte first, mirroring read32.
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t> (i)] = static_cast<uint8_t> (value >> (8 * i));
}

/** The model followed by a deflated archive made by JUCE's own zip writer, whose offsets count
    from the archive; they are moved on by the model's length so that they count from the file. */
Bytes withDeflatedArchive (const std::string& name, const std::string& content)
{
    juce::ZipFile::Builder builder;
    // Deflate at level 9, with a fixed modification time for the entry.
    builder.addEntry (std::make_unique<juce::MemoryInputStream> (content.data(), content.size(), true), 9, name,
                      juce::Time (2024, 0, 1, 0, 0));
    juce::MemoryOutputStream archiveStream;
    builder.writeToStream (archiveStream, nullptr);
    const auto* start = static_cast<const uint8_t*> (archiveStream.getData());
    Bytes archive (start, start + archiveStream.getDataSize());

    const auto shift = static_cast<uint32_t> (plainModel().size());
    // The end-of-central-directory record is taken as the archive's last 22 bytes, its length with
    // an empty comment; its offset 16 holds where the central directory starts.
    const size_t endRecord = archive.size() - 22;
    const auto directory = read32 (archive, endRecord + 16);
    // Walks each central directory header while the signature 0x02014b50 is found; the headers lie
    // back to back up to the end record.
    for (size_t at = directory; read32 (archive, at) == 0x02014b50;)
    {
        // Offset 42 is the entry's local-header offset, moved on by the model's length: with a
        // 1000-byte model, a local header at archive offset 0 is then found at file offset 1000.
        write32 (archive, at + 42, read32 (archive, at + 42) + shift);
        // Each header is 46 fixed bytes plus its name, extra field and comment, whose lengths sit
        // at offsets 28, 30 and 32.
        at += 46 + (archive[at + 28] | archive[at + 29] << 8) + (archive[at + 30] | archive[at + 31] << 8)
              + (archive[at + 32] | archive[at + 33] << 8);
    }
    // The end record's directory offset moves by the same shift, or a reader would look for the
    // directory inside the model.
    write32 (archive, endRecord + 16, directory + shift);

    auto file = plainModel();
    file.insert (file.end(), archive.begin(), archive.end());
    return file;
}

ModelMetadata read (const Bytes& file)
{
    // The editor's reader, one of the two every case checks; timestampOf is the other.
    return readModelMetadata (ModelEntry ("m", {}, file.data(), file.size()));
}

juce::String timestampOf (const Bytes& file)
{
    // The model library's reader, which gives only the export time, as text.
    return ModelLibrary::readModelTimestamp (file.data(), file.size());
}

std::string repeated (const std::string& text, int times)
{
    // Gives an empty string when times is zero or less.
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

/** fullJson with "export_time" "nested" and one more key whose arrays make the document nest
    `depth` levels deep. */
std::string nestedTo (int depth)
{
    auto json = fullJson;
    // 26 is the length of the timestamp, so the value becomes exactly "nested" and full's other
    // fields stay as they were.
    json.replace (json.find ("2023-11-02 17:45:01.123456"), 26, "nested");
    // The outer object is one level, so depth - 1 arrays make depth in all: nestedTo (3) adds
    // "deep": [[]].
    const auto arrays = static_cast<size_t> (depth - 1);
    // Inserted before the closing brace, so the document stays one object with the new key last.
    json.insert (json.size() - 1, R"(, "deep": )" + std::string (arrays, '[') + std::string (arrays, ']'));
    return json;
}

struct MetadataCase
{
    const char* description;
    // Run when the test runs, not when the table is built.
    std::function<Bytes()> makeFile;
    ModelMetadata expected;
};

// What the readers give when they find no usable metadata; the cases compare it with zero ranges
// and empty text.
const ModelMetadata none {};
// Fields in declaration order, matching fullJson: minimum and maximum pitch in Hz, minimum and
// maximum power in dB, version, export time.
const ModelMetadata full { 98.5f, 1046.25f, -71.5f, -12.75f, "2.1", "2023-11-02 17:45:01.123456" };

ModelMetadata fullWith (std::function<void (ModelMetadata&)> change)
{
    // A copy of full, so an expected value can differ from it in one field only.
    auto m = full;
    change (m);
    return m;
}

// Each case makes a file, and both readers must give its expected metadata on each of two calls.
const MetadataCase cases[] {
    { "every key of a stored metadata.json", [] { return withMetadata (fullJson); }, full },
    { "no archive at all", [] { return plainModel(); }, none },
    { "entry name in capitals", [] { return withArchive ({ { "METADATA.JSON", fullJson } }); }, full },
    { "deflated entry", [] { return withDeflatedArchive ("metadata.json", fullJson); }, full },
    { "first of two names that differ in case wins",
      [] { return withArchive ({ { "Metadata.json", fullJson }, { "metadata.json", R"({"version": "other"})" } }); },
      full },
    { "other entries before it",
      [] { return withArchive ({ { "readme.txt", "hello" }, { "metadata.json", fullJson } }); }, full },
    { "archive without metadata.json", [] { return withArchive ({ { "readme.txt", fullJson } }); }, none },
    { "offsets counted from the archive, not the file",
      [] { return withArchive ({ { "metadata.json", fullJson } }, { .offsetsFromFileStart = false }); }, none },
    { "not JSON", [] { return withMetadata (R"({"version": "2.1", )"); }, none },
    { "top level is an array", [] { return withMetadata (R"([{"version": "2.1"}])"); }, none },
    { "empty entry", [] { return withMetadata (""); }, none },
    { "a range as a string holding a number",
      [] { return withMetadata (R"({"mean_min_pitch_note_hz": "123.5", "mean_max_power_note": "-7.25 dB"})"); },
      { 123.5f, 0.0f, 0.0f, -7.25f, "", "" } },
    { "integer ranges", [] { return withMetadata (R"({"mean_min_pitch_note_hz": 440, "mean_min_power_note": -60})"); },
      { 440.0f, 0.0f, -60.0f, 0.0f, "", "" } },
    { "a range that is no number at all", [] { return withMetadata (R"({"mean_max_pitch_note_hz": "high"})"); }, none },
    { "export_time as an integer", [] { return withMetadata (R"({"export_time": 1700000000})"); },
      { 0.0f, 0.0f, 0.0f, 0.0f, "", "1700000000" } },
    { "export_time as a fraction", [] { return withMetadata (R"({"export_time": 12.5, "version": 3})"); },
      { 0.0f, 0.0f, 0.0f, 0.0f, "3", "12.5" } },
    { "one range key missing",
      [] {
          // 21 is the length of "mean_min_power_note" with its quotes; its value stays, under a
          // key no field reads, so only minPowerDb falls back to zero.
          auto json = fullJson;
          json.replace (json.find ("\"mean_min_power_note\""), 21, "\"unrelated_key\"");
          return withMetadata (json);
      },
      fullWith ([] (auto& m) { m.minPowerDb = 0.0f; }) },
    { "keys match with letter case significant",
      [] { return withMetadata (R"({"Version": "2.1", "EXPORT_TIME": "x", "mean_min_pitch_note_HZ": 5})"); }, none },
    { "UTF-8 text after a byte-order mark",
      [] { return withMetadata ("\xEF\xBB\xBF{\"version\": \"caf\xC3\xA9\", \"export_time\": \"t\xE2\x82\xAC\"}"); },
      { 0.0f, 0.0f, 0.0f, 0.0f, "caf\xC3\xA9", "t\xE2\x82\xAC" } },
    // What a deflated entry declares is not trusted either way: it is read up to the 1 MiB limit.
    { "a deflated entry that declares no size", [] { return withDeflatedMetadata (plainModel(), fullJson, 0, 0); }, full },
    { "a deflated entry that declares fewer bytes than it holds",
      [] { return withDeflatedMetadata (plainModel(), fullJson, 0, 10); }, full },
    { "a deflated entry of exactly 1 MiB that declares no size",
      [] { return withDeflatedMetadata (plainModel(), fullJson, (1 << 20) - static_cast<int> (fullJson.size()), 0); },
      full },
    { "a deflated entry one byte over 1 MiB that declares no size",
      [] { return withDeflatedMetadata (plainModel(), fullJson, (1 << 20) + 1 - static_cast<int> (fullJson.size()), 0); },
      none },
    // Nesting: JUCE's JSON parser recurses once per level, so text nested past the bound is no
    // metadata, however small it deflates.
    { "a million arrays within arrays, deflated",
      [] { return withDeflatedMetadata (plainModel(), std::string (1000000, '['), 0, 1000000); }, none },
    { "two hundred thousand objects within objects, deflated",
      [] { return withDeflatedMetadata (plainModel(), repeated (R"({"a":)", 200000), 0, 1000000); }, none },
    { "deep nesting after a minus sign and a quote, which JUCE reads as a number",
      [] { return withMetadata (R"({"export_time": "x", "a": [-",)" + std::string (500000, '[')); }, none },
    { "deep nesting inside a string and closed again",
      [] {
          auto json = fullJson;
          // The 100000 brackets sit inside a string value, so they add no nesting and the rest of
          // the document reads in full.
          json.insert (json.size() - 1, R"(, "a": ")" + std::string (100000, '[') + "\"");
          return withMetadata (json);
      },
      full },
    { "nested exactly to the bound", [] { return withMetadata (nestedTo (maxMetadataDepth)); },
      fullWith ([] (auto& m) { m.exportTime = "nested"; }) },
    { "nested one level past the bound", [] { return withMetadata (nestedTo (maxMetadataDepth + 1)); }, none },
    { "not strict JSON: a trailing comma", [] { return withMetadata (R"({"version": "2.1",})"); }, none },
    { "not strict JSON: a value in single quotes", [] { return withMetadata (R"({"version": '2.1'})"); }, none },
    { "an entry that claims far more bytes than the file holds",
      [] {
          auto file = withMetadata (fullJson);
          // the central directory's sizes of the only entry
          const size_t directory = read32 (file, file.size() - 22 + 16);
          // Offsets 20 and 24 of the central header are the compressed and the uncompressed size,
          // both set just under 4 GiB.
          write32 (file, directory + 20, 0xfffffff0u);
          write32 (file, directory + 24, 0xfffffff0u);
          return file;
      },
      none },
};

// Lets GoogleTest name a failing case by its description instead of dumping its bytes.
void PrintTo (const MetadataCase& c, std::ostream* os)
{
    *os << c.description;
}

class ModelMetadataCases : public ::testing::TestWithParam<MetadataCase>
{
};

TEST_P (ModelMetadataCases, ReadsWhatIsThereAndDefaultsTheRest)
{
    const auto& c = GetParam();
    const auto file = c.makeFile();
    // Kept so that after both calls the file can be shown to hold the bytes it started with.
    const auto copy = file;

    for (int call = 0; call < 2; ++call) // a reader keeps nothing between calls
    {
        SCOPED_TRACE (call);
        const auto metadata = read (file);
        EXPECT_EQ (metadata.minPitchHz, c.expected.minPitchHz);
        EXPECT_EQ (metadata.maxPitchHz, c.expected.maxPitchHz);
        EXPECT_EQ (metadata.minPowerDb, c.expected.minPowerDb);
        EXPECT_EQ (metadata.maxPowerDb, c.expected.maxPowerDb);
        EXPECT_EQ (metadata.version, c.expected.version);
        EXPECT_EQ (metadata.exportTime, c.expected.exportTime);
        // The library's timestamp must equal exportTime decoded as UTF-8, so the two readers agree
        // on non-ASCII text too.
        EXPECT_EQ (timestampOf (file), juce::String::fromUTF8 (c.expected.exportTime.c_str()));
    }
    EXPECT_EQ (file, copy) << "the readers change nothing they are given";
}

INSTANTIATE_TEST_SUITE_P (ArchiveShapes, ModelMetadataCases, ::testing::ValuesIn (cases),
                          [] (const auto& testInfo) { return "case" + std::to_string (testInfo.index); });

TEST (ModelMetadata, ExportTimeIsTheValuesTextWhateverItsJsonType)
{
    struct Case
    {
        const char* json;
        const char* expected;
    };
    // A boolean true reads as "1"; a document that is no object, lacks the key or does not parse
    // reads as empty text.
    for (const auto& c : { Case { R"({"export_time": "2023-11-02 17:45:01.123456"})", "2023-11-02 17:45:01.123456" },
                           Case { R"({"export_time": 1700000000})", "1700000000" },
                           Case { R"({"export_time": 12.5})", "12.5" },
                           Case { R"({"export_time": true})", "1" },
                           Case { R"({"export_time": ""})", "" },
                           Case { R"({"version": "2.1"})", "" },
                           Case { R"(["export_time"])", "" },
                           Case { "not json", "" } })
    {
        // readExportTime takes an already parsed value, including whatever "not json" parses to.
        const auto json = juce::JSON::parse (c.json);
        EXPECT_EQ (readExportTime (json), juce::String (c.expected)) << c.json;

        // Both readers of a model file give this same text.
        const auto file = withMetadata (c.json);
        EXPECT_EQ (timestampOf (file), juce::String (c.expected)) << c.json;
        EXPECT_EQ (read (file).exportTime, std::string (c.expected)) << c.json;
    }
}

TEST (ModelMetadata, RangesAreNarrowedFromDoubleToFloat)
{
    // Neither 0.1 nor 1046.502261 is exact in float, so equality with static_cast<float> holds
    // only when each double is rounded straight to float.
    const auto metadata = read (withMetadata (R"({"mean_min_pitch_note_hz": 0.1, "mean_max_pitch_note_hz": 1046.502261})"));
    EXPECT_EQ (metadata.minPitchHz, static_cast<float> (0.1));
    EXPECT_EQ (metadata.maxPitchHz, static_cast<float> (1046.502261));
}

TEST (ModelMetadata, AnEntryThatDeclaresNoSizeButInflatesToGigabytesGivesDefaultsInBoundedMemory)
{
    // 1.5 GB of JSON padding in about 1.5 MB of deflated data, its size declared 0.
    const auto file = withDeflatedMetadata (plainModel(), fullJson, juce::int64 (1536) << 20, 0);

    // Tracks how far peak memory rises from here, across both reads below.
    const klov::test::PeakMemory memory;
    // Either measuring has started or this platform offers no measurement; a platform that offers
    // it must not fail to start it.
    ASSERT_TRUE (memory.isMeasuring() || ! memory.isAvailable());
    const auto metadata = read (file);
    const auto timestamp = timestampOf (file);
    if (memory.isAvailable())
    {
        // 100 MiB is far below the 1.5 GB the entry inflates to, so the readers stop long before
        // inflating all of it.
        EXPECT_LT (memory.getPeakRiseBytes(), juce::int64 (100) << 20);
    }

    // The inflated text runs past the 1 MiB limit, so no field is read from it.
    EXPECT_EQ (metadata.exportTime, "");
    EXPECT_EQ (metadata.minPitchHz, 0.0f);
    EXPECT_EQ (timestamp, "");
}

TEST (ModelMetadata, BadBytesNeverCrashAndGiveDefaults)
{
    // A fixed seed, so the random file is the same on every run.
    juce::Random random (1234);
    // An empty file, a bare end-record signature, and 22 zero bytes: the length of an end record,
    // but with no signature.
    std::vector<Bytes> files { {}, { 'P', 'K', 5, 6 }, Bytes (22, 0) };

    Bytes random64k (65536);
    for (auto& b : random64k)
        b = static_cast<uint8_t> (random.nextInt (256));
    files.push_back (random64k);

    // An end record alone, pointing its directory at every place in and beyond the file.
    for (const uint32_t directory : { 0u, 4u, 21u, 22u, 0x7fffffffu, 0xffffffffu })
    {
        // 64 zero bytes with an end record in the last 22, at offset 42.
        Bytes endOnly (64, 0);
        const size_t at = endOnly.size() - 22;
        write32 (endOnly, at, 0x06054b50);
        endOnly[at + 10] = 0xff; // 255 entries
        // 0, 4, 21 and 22 point into the leading zeros, and the last two far past the file's 64
        // bytes.
        write32 (endOnly, at + 16, directory);
        files.push_back (endOnly);
    }

    // A real file cut short anywhere before its end record is whole.
    const auto whole = withMetadata (fullJson);
    // Cuts start at the model's end and step by 7; stopping 18 short of the end leaves at least 19
    // bytes off, so no prefix holds a complete 22-byte end record.
    for (size_t cut = plainModel().size(); cut < whole.size() - 18; cut += 7)
        files.emplace_back (whole.begin(), whole.begin() + static_cast<std::ptrdiff_t> (cut));

    for (const auto& file : files)
    {
        // Every file here must read without crashing and give an empty version, zero pitch and an
        // empty timestamp.
        const auto metadata = read (file);
        EXPECT_EQ (metadata.version, "");
        EXPECT_EQ (metadata.minPitchHz, 0.0f);
        EXPECT_EQ (timestampOf (file), "");
    }
}
} // namespace
