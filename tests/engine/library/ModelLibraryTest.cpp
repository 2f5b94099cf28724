// The model library as the processor and the editor use it: the eleven built-ins, then the valid
// model files of the user's folder (a temporary HOME here), rebuilt by every rescan.
#include "engine/models/BuiltInModels.h"
#include "engine/library/ModelLibrary.h"
#include "engine/library/ModelMetadata.h"
#include "tests/support/DeflatedMetadata.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/TimbreModelFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <sys/resource.h>
#include <sys/stat.h>

namespace
{
using klov::test::MessageBoxRecorder;
using klov::test::TemporaryHome;
using Bytes = std::vector<uint8_t>;

// Entries 0 to 10 of every library must carry these names in exactly this order.
const char* const builtInNames[] { "Flute",    "Violin", "Trumpet",  "Saxophone", "Bassoon", "Clarinet",
                                   "Melodica", "Sitar",  "Trombone", "Tuba",      "Vowels" };

// The export time written into the fixture metadata becomes the entry's timestamp, as the
// user-file tests check.
Bytes validModel (const std::string& exportTime)
{
    klov::test::TimbreModelSpec spec;
    spec.metadataJson = klov::test::fixtureMetadata (exportTime);
    return klov::test::makeTimbreModel (spec);
}

// A model with the default spec carries no metadata, so its entry's timestamp is empty and
// findByTimestamp ("") can find it.
Bytes modelWithoutMetadata()
{
    return klov::test::makeTimbreModel();
}

// Plain text without the TensorFlow Lite identifier, which every scan rejects with one "Invalid
// .tflite file." box.
Bytes textFile()
{
    const std::string text = "this is not a model\n";
    return Bytes (text.begin(), text.end());
}

// User entries start right after the built-ins, so this returns them in the library's own order,
// from index numBuiltInModels on.
std::vector<juce::String> userNames (const ModelLibrary& library)
{
    std::vector<juce::String> names;
    for (size_t i = ModelLibrary::numBuiltInModels; i < library.entries.size(); ++i)
        names.push_back (library.entries[i].name);
    return names;
}

bool sameBytes (const juce::MemoryBlock& block, const Bytes& bytes)
{
    // The size check comes first so that memcmp never reads past the end of either buffer.
    return block.getSize() == bytes.size() && std::memcmp (block.getData(), bytes.data(), bytes.size()) == 0;
}

/** A sparse file of the given size: nothing is written, so it costs no disk. */
void makeSparseFile (const juce::File& file, std::uintmax_t size)
{
    // The parent folder may not exist yet when the file sits in a subfolder of the model folder.
    file.getParentDirectory().createDirectory();
    std::ofstream (file.getFullPathName().toStdString()).close();
    // resize_file extends the empty file to the full size with zero bytes, so the scan sees a file
    // of that length.
    std::filesystem::resize_file (file.getFullPathName().toStdString(), size);
}

std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// 1,048,576 bytes; as juce::int64, products such as 1536 * megabytes (1,610,612,736) and size + 64
// * megabytes are done in 64 bits.
constexpr juce::int64 megabytes = 1 << 20;

// Each test gets a fresh temporary HOME and a box recorder, so scans see only the files that test
// adds and every box is captured instead of going to standard error.
class ModelLibraryTest : public ::testing::Test
{
protected:
    // Declared before the recorder, so it is built first and torn down last.
    TemporaryHome home;
    // Installed as the message box sink for the test's lifetime; tests count and inspect its
    // boxes.
    MessageBoxRecorder boxes;
};

// A library with an empty user folder holds exactly the eleven built-ins.
TEST_F (ModelLibraryTest, BuiltInsComeFirstInFixedOrderEachWithItsOwnCopyAndTimestamp)
{
    const ModelLibrary library;
    const auto embedded = klov::builtInTimbreModels();
    ASSERT_EQ (embedded.size(), 11u);
    ASSERT_EQ (library.entries.size(), 11u);

    for (size_t i = 0; i < 11; ++i)
    {
        SCOPED_TRACE (builtInNames[i]);
        const auto& entry = library.entries[i];
        EXPECT_EQ (entry.name, builtInNames[i]);
        ASSERT_EQ (entry.data.getSize(), embedded[i].size);
        EXPECT_EQ (std::memcmp (entry.data.getData(), embedded[i].data, embedded[i].size), 0);
        // A different address proves the entry owns a copy rather than pointing into the embedded
        // data.
        EXPECT_NE (entry.data.getData(), embedded[i].data) << "the entry holds a copy";
        // The timestamp must equal what readModelTimestamp extracts from the embedded bytes, and
        // it must not be empty.
        EXPECT_EQ (entry.timestamp, ModelLibrary::readModelTimestamp (embedded[i].data, embedded[i].size));
        EXPECT_TRUE (entry.timestamp.isNotEmpty());
        EXPECT_EQ (library.getTimestamp (static_cast<int> (i)), entry.timestamp);
    }
    EXPECT_TRUE (boxes.boxes.empty());
}

TEST_F (ModelLibraryTest, EveryBuiltInModelIsAModelFileThatMeetsTheContract)
{
    // The library does not validate its built-ins; the embedded files must pass all the same.
    const ModelLibrary library;
    for (int i = 0; i < ModelLibrary::numBuiltInModels; ++i)
    {
        const auto& entry = library.entries[static_cast<size_t> (i)];
        SCOPED_TRACE (entry.name);
        // More than 8 bytes guarantees that bytes 4 to 7, where the identifier sits, exist.
        ASSERT_GT (entry.data.getSize(), 8u);
        EXPECT_EQ (std::memcmp (static_cast<const char*> (entry.data.getData()) + 4, "TFL3", 4), 0);
        EXPECT_TRUE (ModelLibrary::validateModel (entry));
        const auto metadata = readModelMetadata (entry);
        EXPECT_LT (metadata.minPitchHz, metadata.maxPitchHz);
        EXPECT_LT (metadata.minPowerDb, metadata.maxPowerDb);
        // The metadata's export time and the entry's timestamp come from the same field.
        EXPECT_EQ (juce::String (metadata.exportTime), entry.timestamp);
    }
    EXPECT_TRUE (boxes.boxes.empty());
}

TEST_F (ModelLibraryTest, MissingFolderIsCreatedWithItsParentsUnderDocuments)
{
    // The default location is four levels below HOME/Documents, none of which exists in a fresh
    // temporary HOME.
    const auto expected = home.getHome().getChildFile ("Documents").getChildFile ("Corvale").getChildFile ("KLOV").getChildFile ("Models");
    ASSERT_FALSE (expected.exists());

    const ModelLibrary library;
    EXPECT_EQ (library.userModelFolder, expected);
    EXPECT_EQ (library.getUserModelFolder(), expected);
    EXPECT_TRUE (expected.isDirectory());
    EXPECT_EQ (library.entries.size(), 11u);
    EXPECT_TRUE (boxes.boxes.empty());
}

TEST_F (ModelLibraryTest, DocumentsFolderComesFromTheXdgUserDirsFileWhenItNamesAFolder)
{
    // With a user-dirs file, the Documents folder is the one it names, after $HOME is replaced by
    // the home path.
    const auto documents = home.getHome().getChildFile ("Dokumente");
    documents.createDirectory();
    home.getHome().getChildFile (".config/user-dirs.dirs").create();
    home.getHome().getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");

    const ModelLibrary library;
    EXPECT_EQ (library.userModelFolder, documents.getChildFile ("Corvale/KLOV/Models"));
    EXPECT_TRUE (library.userModelFolder.isDirectory());
}

TEST_F (ModelLibraryTest, FolderThatCannotBeCreatedGivesOneErrorBoxPerScanAndOnlyTheBuiltIns)
{
    // A file where the "Corvale" folder should be.
    const auto blocker = home.getHome().getChildFile ("Documents/Corvale");
    // A regular file in place of a folder makes creating the models path fail.
    blocker.getParentDirectory().createDirectory();
    blocker.replaceWithText ("in the way");

    ModelLibrary library;
    EXPECT_EQ (library.entries.size(), 11u);
    ASSERT_EQ (boxes.boxes.size(), 1u);
    const auto& box = boxes.boxes[0];
    EXPECT_EQ (box.icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (box.title, "Error");
    // The message names the full folder path that could not be created.
    EXPECT_EQ (box.message, "Could not create directory " + home.getHome().getFullPathName() + "/Documents/Corvale/KLOV/Models");

    library.rescanUserModels();
    // The failure is reported again on every rescan, not only the first time.
    EXPECT_EQ (boxes.boxes.size(), 2u);
    EXPECT_EQ (library.entries.size(), 11u);

    blocker.deleteFile(); // the way is free again: the next rescan creates the folder
    home.addModelFile ("Cello.tflite", validModel ("cello"));
    library.rescanUserModels();
    // Once the blocker is gone, the rescan creates the folder without a box and picks up the new
    // file.
    EXPECT_EQ (boxes.boxes.size(), 2u);
    EXPECT_EQ (userNames (library), std::vector<juce::String> { "Cello" });
}

TEST_F (ModelLibraryTest, ValidUserFileBecomesEntryElevenWithItsNameTimestampAndBytes)
{
    const auto cello = validModel ("2024-02-29 08:15:00.000001");
    home.addModelFile ("Cello.tflite", cello);

    const ModelLibrary library;
    ASSERT_EQ (library.entries.size(), 12u);
    // Index 11 is the first slot after the built-ins.
    const auto& entry = library.entries[11];
    EXPECT_EQ (entry.name, "Cello");
    EXPECT_EQ (entry.timestamp, "2024-02-29 08:15:00.000001");
    EXPECT_TRUE (sameBytes (entry.data, cello));
    EXPECT_TRUE (boxes.boxes.empty());
}

// Files are matched by a case-insensitive ".tflite" ending at any depth, hidden names included. A
// file named just ".tflite" is listed under that whole name. Folders named like models,
// "Backup.tflite.bak" and "tflite" are not.
TEST_F (ModelLibraryTest, SearchFindsEveryDepthAnyExtensionCaseAndHiddenFilesButNoFolders)
{
    const auto model = modelWithoutMetadata();
    home.addModelFile ("Top.tflite", model);
    home.addModelFile ("Strings/Viola.tflite", model);
    home.addModelFile ("Strings/Deeper/Still/Bass.tflite", model);
    home.addModelFile ("LOUD.TFLITE", model);
    home.addModelFile ("Mixed.TfLite", model);
    home.addModelFile ("my.model.tflite", model);
    home.addModelFile (".tflite", model);
    home.addModelFile (".Hidden.tflite", model);
    home.addModelFile ("x.tflite/Inner.tflite", model); // a folder named like a model file
    home.addModelFile ("notes.txt", model);
    home.addModelFile ("Backup.tflite.bak", model);
    home.addModelFile ("tflite", model);

    const ModelLibrary library;
    EXPECT_TRUE (boxes.boxes.empty());

    // The expected order is the file system's own listing, subfolders at their own position.
    std::vector<juce::String> expected;
    // The expected names come from std::filesystem's own listing order, so the test does not
    // assume sorting.
    for (const auto& item : std::filesystem::recursive_directory_iterator (home.getModelFolder().getFullPathName().toStdString()))
    {
        const juce::File file (item.path().string());
        // A folder named x.tflite is skipped here by is_regular_file, but the model inside it is
        // listed.
        if (item.is_regular_file() && file.getFileName().endsWithIgnoreCase (".tflite"))
            expected.push_back (file.getFileNameWithoutExtension());
    }

    EXPECT_EQ (userNames (library), expected);
    std::vector<juce::String> sorted = userNames (library);
    std::sort (sorted.begin(), sorted.end());
    // Sorting independently confirms which names are in, whatever the listing order.
    EXPECT_EQ (sorted, (std::vector<juce::String> { ".Hidden", ".tflite", "Bass", "Inner", "LOUD", "Mixed", "Top",
                                                    "Viola", "my.model" }));
}

TEST_F (ModelLibraryTest, SymbolicLinkBackIntoTheFolderDoesNotRepeatItsFiles)
{
    home.addModelFile ("Cello.tflite", validModel ("cello"));
    // The link "loop" points back at the model folder itself; following it would list Cello again,
    // or endlessly.
    std::filesystem::create_directory_symlink (home.getModelFolder().getFullPathName().toStdString(),
                                               home.getModelFolder().getChildFile ("loop").getFullPathName().toStdString());

    const ModelLibrary library;
    EXPECT_EQ (userNames (library), std::vector<juce::String> { "Cello" });
}

TEST_F (ModelLibraryTest, EachInvalidFileGivesOneBoxAndTheScanGoesOn)
{
    home.addModelFile ("A.tflite", validModel ("a"));
    home.addModelFile ("Broken.tflite", textFile());
    home.addModelFile ("B.tflite", validModel ("b"));
    home.addModelFile ("Sub/Empty.tflite", {});
    // A file that is listed but cannot be read: a link to nothing.
    std::filesystem::create_symlink ("/nonexistent/klov/model", home.getModelFolder().getChildFile ("Unreadable.tflite").getFullPathName().toStdString());

    const ModelLibrary library;

    // Box order follows the listing, so the titles are sorted before they are compared.
    std::vector<juce::String> titles;
    for (const auto& box : boxes.boxes)
    {
        EXPECT_EQ (box.icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (box.message, "Invalid .tflite file.\n") << box.title;
        titles.push_back (box.title);
    }
    std::sort (titles.begin(), titles.end());
    // An empty file and an unreadable link get the same message as a text file.
    EXPECT_EQ (titles, (std::vector<juce::String> { "KLOV - Error loading model: Broken", "KLOV - Error loading model: Empty",
                                                   "KLOV - Error loading model: Unreadable" }));
    auto names = userNames (library);
    std::sort (names.begin(), names.end());
    // The invalid files in between do not stop A and B from loading.
    EXPECT_EQ (names, (std::vector<juce::String> { "A", "B" }));
}

TEST_F (ModelLibraryTest, BadFilesOfAnySizeAreRejectedWithoutCrashing)
{
    const auto valid = validModel ("v");
    // A fixed seed makes the random bytes the same on every run.
    juce::Random random (99);
    Bytes noise (200000);
    for (auto& b : noise)
        b = static_cast<uint8_t> (random.nextInt (256));
    Bytes noiseWithIdentifier = noise;
    // With the identifier at offset 4, the noise passes the header check and reaches the deeper
    // validation.
    std::memcpy (noiseWithIdentifier.data() + 4, "TFL3", 4);

    home.addModelFile ("Truncated.tflite", Bytes (valid.begin(), valid.begin() + static_cast<std::ptrdiff_t> (valid.size() / 2)));
    home.addModelFile ("Header.tflite", Bytes (valid.begin(), valid.begin() + 8));
    home.addModelFile ("Noise.tflite", noise);
    home.addModelFile ("NoiseTFL3.tflite", noiseWithIdentifier);
    makeSparseFile (home.getModelFolder().getChildFile ("Huge.tflite"), 150u << 20);  // read and rejected
    makeSparseFile (home.getModelFolder().getChildFile ("Giant.tflite"), 5ull << 30); // rejected unread

    ModelLibrary library;
    EXPECT_EQ (library.entries.size(), 11u);
    // One box for each of the six bad files: truncated, header only, two kinds of noise, and both
    // sparse files.
    ASSERT_EQ (boxes.boxes.size(), 6u);
    for (const auto& box : boxes.boxes)
        EXPECT_EQ (box.message, "Invalid .tflite file.\n") << box.title;

    home.getModelFolder().getChildFile ("Huge.tflite").deleteFile();
    home.getModelFolder().getChildFile ("Giant.tflite").deleteFile();
}

TEST_F (ModelLibraryTest, RescanDropsRemovedFilesAddsNewOnesAndLeavesTheBuiltInsAlone)
{
    const auto first = home.addModelFile ("First.tflite", validModel ("first"));
    home.addModelFile ("Second.tflite", validModel ("second"));

    ModelLibrary library;
    ASSERT_EQ (library.entries.size(), 13u);
    // Data addresses of the built-ins, recorded to show below that rescans leave their copies
    // untouched.
    std::vector<const void*> builtInBytes;
    for (int i = 0; i < 11; ++i)
        builtInBytes.push_back (library.entries[static_cast<size_t> (i)].data.getData());
    const auto secondIndex = library.findByTimestamp ("second");

    first.deleteFile();
    library.rescanUserModels();
    EXPECT_EQ (userNames (library), std::vector<juce::String> { "Second" });
    // Listing order is not fixed; only when Second came after First does its index move from 12 to
    // 11.
    if (secondIndex == 12)
    {
        EXPECT_EQ (library.findByTimestamp ("second"), 11) << "the entries after a removed one move down";
    }

    home.addModelFile ("Third.tflite", validModel ("third"));
    home.addModelFile ("Broken.tflite", textFile());
    library.rescanUserModels();
    auto names = userNames (library);
    std::sort (names.begin(), names.end());
    EXPECT_EQ (names, (std::vector<juce::String> { "Second", "Third" }));
    // Only Broken is reported; Third loads alongside Second.
    EXPECT_EQ (boxes.boxes.size(), 1u);

    library.rescanUserModels(); // every rescan checks and reports again
    EXPECT_EQ (boxes.boxes.size(), 2u);
    // 11 built-ins plus Second and Third.
    EXPECT_EQ (library.entries.size(), 13u);

    for (int i = 0; i < 11; ++i)
    {
        EXPECT_EQ (library.entries[static_cast<size_t> (i)].name, builtInNames[i]);
        // Same addresses: the built-in entries were neither copied again nor moved.
        EXPECT_EQ (library.entries[static_cast<size_t> (i)].data.getData(), builtInBytes[static_cast<size_t> (i)]);
    }
}

TEST_F (ModelLibraryTest, FindByTimestampTakesTheFirstExactMatchElseZero)
{
    const ModelLibrary builtInsOnly;
    // Every built-in has a non-empty timestamp, so an empty string finds nothing and the result is
    // 0.
    EXPECT_EQ (builtInsOnly.findByTimestamp (""), 0) << "no entry without a timestamp";
    const auto violin = builtInsOnly.entries[1].timestamp;

    home.addModelFile ("A.tflite", validModel ("shared"));
    home.addModelFile ("B.tflite", validModel ("shared"));
    home.addModelFile ("Plain.tflite", modelWithoutMetadata());
    // A user file whose export time repeats Violin's timestamp.
    home.addModelFile ("ViolinCopy.tflite", validModel (violin.toStdString()));

    const ModelLibrary library;
    // 11 built-ins plus the four files just added.
    ASSERT_EQ (library.entries.size(), 15u);
    const auto indexOf = [&library] (const juce::String& name)
    {
        for (size_t i = 0; i < library.entries.size(); ++i)
            if (library.entries[i].name == name)
                return static_cast<int> (i);
        return -1;
    };

    EXPECT_EQ (library.findByTimestamp ("no such time"), 0);
    EXPECT_EQ (library.findByTimestamp ("SHARED"), 0) << "letter case counts";
    // A and B share a timestamp; the one earlier in entry order wins.
    EXPECT_EQ (library.findByTimestamp ("shared"), std::min (indexOf ("A"), indexOf ("B")));
    EXPECT_EQ (library.findByTimestamp (""), indexOf ("Plain"));
    EXPECT_EQ (library.findByTimestamp (violin), 1) << "a built-in wins over a user file";
    EXPECT_EQ (library.findByTimestamp (library.entries[10].timestamp), 10);

    EXPECT_EQ (library.getTimestamp (indexOf ("Plain")), "");
    EXPECT_EQ (library.getTimestamp (-1), "");
    // Indexes below 0 or past the last entry (15 entries, so 15 is one past) give an empty
    // timestamp.
    EXPECT_EQ (library.getTimestamp (15), "");
}
// ---- Files that are no models, or that a scan must not trust --------------------------------

struct Box
{
    // Appended to the error-loading-model title prefix to form the expected box title.
    const char* modelName;
    // Compared exactly, trailing newline included.
    const char* message;
};

struct HostileFileCase
{
    const char* description;
    // Run after the first scan, so only the rescan meets the file.
    std::function<void (const TemporaryHome&)> makeFile;
    std::vector<Box> reported;           // besides nothing
    // A case that expects no box and nothing listed beyond Good leaves this empty.
    std::vector<const char*> alsoListed; // besides "Good", in any order
};

void PrintTo (const HostileFileCase& c, std::ostream* os)
{
    *os << c.description;
}

const HostileFileCase hostileFiles[] {
    { "a metadata entry that declares no size and inflates to 1.5 GB",
      [] (const TemporaryHome& home) {
          // Arguments: 1536 MiB of padding and a declared size of 0. The file is still listed with
          // no box, so the oversized metadata is not inflated into memory.
          home.addModelFile ("Bomb.tflite", klov::test::withDeflatedMetadata (klov::test::makeTimbreModel(),
                                                                             klov::test::fixtureMetadata ("bomb"),
                                                                             1536 * megabytes, 0));
      },
      {},
      { "Bomb" } },
    { "a link to /dev/zero, whose size reads as 0",
      [] (const TemporaryHome& home) {
          // The link is reported as invalid rather than being read without end.
          std::filesystem::create_symlink ("/dev/zero", pathOf (home.getModelFolder().getChildFile ("zero.tflite")));
      },
      { { "zero", "Invalid .tflite file.\n" } },
      {} },
    { "a named pipe, whose reader would wait for a writer",
      [] (const TemporaryHome& home) {
          // 0600 makes the pipe readable by its owner; the scan must report it as invalid, not
          // block waiting for a writer.
          ASSERT_EQ (::mkfifo (pathOf (home.getModelFolder().getChildFile ("x.tflite")).c_str(), 0600), 0);
      },
      { { "x", "Invalid .tflite file.\n" } },
      {} },
    { "a model whose tensors cannot be allocated",
      [] (const TemporaryHome& home) {
          klov::test::TimbreModelSpec spec;
          // The library reports a model whose tensors fail to allocate with its own message rather
          // than the generic one.
          spec.failsToAllocate = true;
          home.addModelFile ("Unallocatable.tflite", klov::test::makeTimbreModel (spec));
      },
      { { "Unallocatable", "Failed to allocate the model's tensors.\n" } },
      {} },
    { "a link to a model file outside the folder, followed",
      [] (const TemporaryHome& home) {
          const auto elsewhere = home.getHome().getChildFile ("elsewhere.tflite");
          const auto bytes = validModel ("elsewhere");
          ASSERT_TRUE (elsewhere.replaceWithData (bytes.data(), bytes.size()));
          // A link inside the folder to a valid file elsewhere is followed and listed under the
          // link's name.
          std::filesystem::create_symlink (pathOf (elsewhere), pathOf (home.getModelFolder().getChildFile ("Linked.tflite")));
      },
      {},
      { "Linked" } },
};

class HostileFiles : public ModelLibraryTest,
                     public ::testing::WithParamInterface<HostileFileCase>
{
};

TEST_P (HostileFiles, ScanFinishesReportsWhatIsNoModelAndStaysWithinBoundedMemory)
{
    const auto& c = GetParam();
    home.addModelFile ("Good.tflite", validModel ("good"));
    // The first scan and the built-in copies happen before PeakMemory starts, so only the rescan
    // is measured.
    ModelLibrary library; // the built-in copies are made before the measurement
    ASSERT_EQ (userNames (library), std::vector<juce::String> { "Good" });
    c.makeFile (home);

    const klov::test::PeakMemory memory;
    // Where measuring is unavailable, the scan still runs and only the memory bound is skipped.
    ASSERT_TRUE (memory.isMeasuring() || ! memory.isAvailable());
    library.rescanUserModels();
    if (memory.isAvailable())
    {
        // 100 MiB is far below the 1.5 GiB the bomb would inflate to.
        EXPECT_LT (memory.getPeakRiseBytes(), 100 * megabytes);
    }

    std::vector<std::pair<juce::String, juce::String>> shown, expected;
    for (const auto& box : boxes.boxes)
        shown.emplace_back (box.title, box.message);
    for (const auto& box : c.reported)
        expected.emplace_back (juce::String ("KLOV - Error loading model: ") + box.modelName, box.message);
    // Each case expects at most one box, so comparing in order is exact.
    EXPECT_EQ (shown, expected);

    std::vector<juce::String> listed { "Good" };
    listed.insert (listed.end(), c.alsoListed.begin(), c.alsoListed.end());
    auto names = userNames (library);
    std::sort (names.begin(), names.end());
    std::sort (listed.begin(), listed.end());
    // Names are sorted because listing order is not fixed.
    EXPECT_EQ (names, listed);
}

INSTANTIATE_TEST_SUITE_P (UserFolder, HostileFiles, ::testing::ValuesIn (hostileFiles),
                          [] (const auto& testInfo) { return "case" + std::to_string (testInfo.index); });

TEST_F (ModelLibraryTest, AMetadataEntryOverTheLimitCountsAsNoMetadata)
{
    // 2 MiB of padding behind the JSON, its size declared 0: the model plays without a time stamp.
    home.addModelFile ("Padded.tflite", klov::test::withDeflatedMetadata (klov::test::makeTimbreModel(),
                                                                         klov::test::fixtureMetadata ("padded"),
                                                                         2 * megabytes, 0));
    // The metadata is over the size limit, so the model loads with an empty timestamp and no box
    // is shown.
    const ModelLibrary library;
    ASSERT_EQ (userNames (library), std::vector<juce::String> { "Padded" });
    EXPECT_EQ (library.entries[11].timestamp, "");
    EXPECT_TRUE (boxes.boxes.empty());
}

TEST_F (ModelLibraryTest, MetadataNestedPastTheBoundCountsAsNoMetadataAndAtTheBoundIsKept)
{
    // Deflated to about a kilobyte each; JUCE's JSON parser would recurse once per level.
    std::string objects;
    // 200,000 unclosed levels; only depth matters, since the checker must refuse the text before
    // any recursive parse.
    for (int level = 0; level < 200000; ++level)
        objects += R"({"a":)";
    const auto deflated = [] (const std::string& json) {
        // Arguments: no padding, and a declared size equal to the JSON's real length.
        return klov::test::withDeflatedMetadata (klov::test::makeTimbreModel(), json, 0,
                                                 static_cast<juce::uint32> (json.size()));
    };
    // Stores the JSON in the model as given, uncompressed.
    const auto stored = [] (const std::string& json) {
        klov::test::TimbreModelSpec spec;
        spec.metadataJson = json;
        return klov::test::makeTimbreModel (spec);
    };
    home.addModelFile ("DeepArrays.tflite", deflated (std::string (1000000, '[')));
    home.addModelFile ("DeepObjects.tflite", deflated (objects));
    home.addModelFile ("AtTheBound.tflite",
                       stored (klov::test::fixtureMetadataNestedTo ("at-the-bound", maxMetadataDepth)));
    home.addModelFile ("PastTheBound.tflite",
                       stored (klov::test::fixtureMetadataNestedTo ("past-the-bound", maxMetadataDepth + 1)));

    const ModelLibrary library;
    std::map<juce::String, const ModelEntry*> byName;
    for (size_t i = ModelLibrary::numBuiltInModels; i < library.entries.size(); ++i)
        byName[library.entries[i].name] = &library.entries[i];
    ASSERT_EQ (byName.size(), 4u);
    EXPECT_TRUE (boxes.boxes.empty());

    for (const auto* name : { "DeepArrays", "DeepObjects", "PastTheBound" })
    {
        SCOPED_TRACE (name);
        ASSERT_TRUE (byName.contains (name));
        // Dropped metadata leaves an empty timestamp and zeroed metadata fields; the model itself
        // is still listed.
        EXPECT_EQ (byName[name]->timestamp, "");
        const auto metadata = readModelMetadata (*byName[name]);
        EXPECT_EQ (metadata.exportTime, "");
        EXPECT_EQ (metadata.minPitchHz, 0.0f);
        EXPECT_EQ (metadata.maxPowerDb, 0.0f);
    }
    ASSERT_TRUE (byName.contains ("AtTheBound"));
    EXPECT_EQ (byName["AtTheBound"]->timestamp, "at-the-bound");
    const auto metadata = readModelMetadata (*byName["AtTheBound"]);
    // The fixture's pitch and power values survive at the bound.
    EXPECT_EQ (metadata.minPitchHz, 100.0f);
    EXPECT_EQ (metadata.maxPowerDb, -10.0f);
    // Built-ins all have timestamps, so the first empty one must be a user entry at index 11 or
    // later.
    EXPECT_GE (library.findByTimestamp (""), ModelLibrary::numBuiltInModels) << "a model without metadata";
}

TEST_F (ModelLibraryTest, AScannedFileIsHeldOnce)
{
    // Built before the large file exists, so only the rescan reads it.
    ModelLibrary library;
    // Read whole, then rejected: its bytes are the scan's largest allocation.
    constexpr juce::int64 size = 256 * megabytes;
    makeSparseFile (home.getModelFolder().getChildFile ("Large.tflite"), static_cast<std::uintmax_t> (size));

    if (! klov::test::PeakMemory::isAvailable())
        GTEST_SKIP() << "a sanitizer's shadow memory is resident too";
    const klov::test::PeakMemory memory;
    ASSERT_TRUE (memory.isMeasuring());
    library.rescanUserModels();
    // With 256 MiB the bound is 320 MiB (335,544,320 bytes), room for one copy of the file but not
    // two.
    EXPECT_LT (memory.getPeakRiseBytes(), size + 64 * megabytes) << "one copy of the file's bytes and little else";
    ASSERT_EQ (boxes.boxes.size(), 1u);
    EXPECT_EQ (boxes.boxes[0].message, "Invalid .tflite file.\n");
    home.getModelFolder().getChildFile ("Large.tflite").deleteFile();
}

#if ! (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
TEST_F (ModelLibraryTest, AFileThatDoesNotFitInMemoryIsReportedAndTheScanGoesOn)
{
    home.addModelFile ("Good.tflite", validModel ("good"));
    ModelLibrary library;
    // A 1 GiB sparse file, larger than the 512 MiB of address space left below.
    makeSparseFile (home.getModelFolder().getChildFile ("Big.tflite"), std::uintmax_t (1) << 30);

    // An address space that leaves room for everything but the big file's bytes.
    rlimit previous {};
    ASSERT_EQ (::getrlimit (RLIMIT_AS, &previous), 0);
    const auto inUse = klov::test::addressSpaceBytes();
    ASSERT_GT (inUse, 0);
    rlimit limited = previous;
    // Example: with 300 MiB mapped, the limit becomes 812 MiB; the other allocations fit, but the
    // big file's 1 GiB of bytes cannot.
    limited.rlim_cur = static_cast<rlim_t> (inUse + 512 * megabytes);
    ASSERT_EQ (::setrlimit (RLIMIT_AS, &limited), 0);
    bool threw = false;
    try
    {
        // Anything thrown is caught so that the old limit is restored before any assertion can
        // return early.
        library.rescanUserModels();
    }
    catch (...)
    {
        threw = true;
    }
    ::setrlimit (RLIMIT_AS, &previous);

    // The allocation failure must become a box, not an exception out of the rescan.
    EXPECT_FALSE (threw);
    ASSERT_EQ (boxes.boxes.size(), 1u);
    EXPECT_EQ (boxes.boxes[0].title, "KLOV - Error loading model: Big");
    EXPECT_EQ (boxes.boxes[0].message, "Not enough memory to load the file.\n");
    // Good still loads; only Big is dropped.
    EXPECT_EQ (userNames (library), std::vector<juce::String> { "Good" });
    home.getModelFolder().getChildFile ("Big.tflite").deleteFile();
}
#endif
} // namespace
