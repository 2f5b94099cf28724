// Which entry is selected and which model plays, over lists of entries that change as a rescan
// changes them.
#include "engine/processor/ModelSelection.h"

#include "tests/support/TimbreModelFixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using klov::ModelSelection;

struct Named
{
    const char* name;
    const char* timestamp;
};

// Each entry carries only a name and a time stamp, with no model bytes (null pointer, size 0), so
// the search and selection below can go by those two keys alone.
std::vector<ModelEntry> entriesOf (const std::vector<Named>& list)
{
    std::vector<ModelEntry> entries;
    for (const auto& [name, timestamp] : list)
        entries.emplace_back (name, timestamp, nullptr, 0);
    return entries;
}

struct FindCase
{
    const char* description;
    Named playing;
    std::vector<Named> entries;
    // 461: Lets gtest print a failing case by its description instead of the raw bytes of the
    // struct.
    int expected; // -1: not listed
};

void PrintTo (const FindCase& c, std::ostream* os)
{
    *os << c.description;
}

class PlayingModelSearch : public ::testing::TestWithParam<FindCase>
{
};

TEST_P (PlayingModelSearch, FindsTheEntryOfTheNameAndTimeStampElseOfTheTimeStamp)
{
    const auto& c = GetParam();
    // The entry list is a temporary, so findPlaying must return an index and not a reference into
    // it.
    EXPECT_EQ (ModelSelection::findPlaying (entriesOf (c.entries), c.playing.name, c.playing.timestamp), c.expected);
}

// Together these cases pin the order of the search: an exact name and time stamp match first, then
// the first entry with the same time stamp; -1 otherwise. An empty time stamp never matches by
// itself, so "Plain" with "" is not found among other unstamped entries. Time stamps compare
// exactly: "B" and "b " miss "b".
const FindCase findCases[] {
    { "in place", { "Alto", "a" }, { { "Flute", "f" }, { "Alto", "a" }, { "Bass", "b" } }, 1 },
    { "moved up by an earlier removal", { "Bass", "b" }, { { "Flute", "f" }, { "Bass", "b" } }, 1 },
    { "moved down by an earlier addition", { "Bass", "b" }, { { "Alto", "a" }, { "Aria", "r" }, { "Bass", "b" } }, 2 },
    { "listed twice: the first", { "Bass", "b" }, { { "Bass", "b" }, { "Cor", "c" }, { "Bass", "b" } }, 0 },
    { "renamed", { "Bass", "b" }, { { "Alto", "a" }, { "Basso", "b" } }, 1 },
    { "its name and time stamp before a copy of the time stamp", { "Bass", "b" },
      { { "Copy", "b" }, { "Bass", "b" } }, 1 },
    { "renamed into two: the first", { "Bass", "b" }, { { "Low", "b" }, { "Deep", "b" } }, 0 },
    { "removed", { "Bass", "b" }, { { "Alto", "a" }, { "Cor", "c" } }, -1 },
    { "its name on another model", { "Bass", "b" }, { { "Bass", "b2" } }, -1 },
    { "time stamps match exactly", { "Bass", "b" }, { { "Basso", "B" }, { "Bas", "b " } }, -1 },
    { "no time stamp, found by its name", { "Plain", "" }, { { "Other", "" }, { "Plain", "" } }, 1 },
    { "no time stamp, removed while another without one remains", { "Plain", "" }, { { "Other", "" } }, -1 },
    { "an empty list", { "Bass", "b" }, {}, -1 },
};

INSTANTIATE_TEST_SUITE_P (EntryLists, PlayingModelSearch, ::testing::ValuesIn (findCases),
                          [] (const ::testing::TestParamInfo<FindCase>& testInfo)
                          {
                              // Test names may hold only letters, digits and underscores, so
                              // "listed twice: the first" becomes "listed_twice__the_first".
                              auto name = std::string (testInfo.param.description);
                              // std::isalnum on a negative char is undefined behaviour, hence the
                              // cast to unsigned char.
                              for (auto& c : name)
                                  if (! std::isalnum (static_cast<unsigned char> (c)))
                                      c = '_';
                              return name;
                          });

TEST (ModelSelection, StartsOnTheFirstEntryAsTheOneThatPlays)
{
    const auto entries = entriesOf ({ { "Flute", "f" }, { "Violin", "v" } });
    const ModelSelection selection (entries);
    EXPECT_EQ (selection.getCurrentIndex(), 0);
    EXPECT_EQ (selection.getPlayingName(), "Flute");
    EXPECT_EQ (selection.getPlayingTimestamp(), "f");
}

TEST (ModelSelection, FollowsThePlayingModelThroughAChangedListAndStaysWhenItIsGone)
{
    auto entries = entriesOf ({ { "Flute", "f" }, { "Alto", "a" }, { "Bass", "b" }, { "Cor", "c" } });
    // The selection sees the later reassignments of entries, so it reads this vector rather than a
    // copy. The vector must outlive the selection.
    ModelSelection selection (entries);
    selection.setPlaying (2);
    EXPECT_EQ (selection.getCurrentIndex(), 2);
    EXPECT_EQ (selection.getPlayingName(), "Bass");

    // Alto is gone and Cor has moved up, but Bass is still third, so the index stays 2.
    entries = entriesOf ({ { "Flute", "f" }, { "Cor", "c" }, { "Bass", "b" } });
    EXPECT_TRUE (selection.followPlaying());
    EXPECT_EQ (selection.getCurrentIndex(), 2);

    // "Basso" keeps Bass's time stamp "b", so it is found by time stamp alone at index 1.
    entries = entriesOf ({ { "Flute", "f" }, { "Basso", "b" } });
    EXPECT_TRUE (selection.followPlaying());
    EXPECT_EQ (selection.getCurrentIndex(), 1);
    EXPECT_EQ (selection.getPlayingName(), "Bass") << "what plays was built from the old file";

    // Gone: the index stays for the caller's fallback, and the saved state goes on naming what
    // plays, even where the index now names another entry or none.
    entries = entriesOf ({ { "Flute", "f" }, { "Cor", "c" } });
    // No entry has time stamp "b" now, so followPlaying returns false and leaves the index at 1,
    // where Cor is.
    EXPECT_FALSE (selection.followPlaying());
    EXPECT_EQ (selection.getCurrentIndex(), 1);
    EXPECT_EQ (selection.getPlayingTimestamp(), "b");
    entries = entriesOf ({ { "Flute", "f" } });
    // With one entry left, index 1 is past the end, so getEntry(1) gives null while the saved time
    // stamp is still "b".
    EXPECT_FALSE (selection.followPlaying());
    EXPECT_EQ (selection.getCurrentIndex(), 1);
    EXPECT_EQ (selection.getEntry (1), nullptr);
    EXPECT_EQ (selection.getPlayingTimestamp(), "b");
}

TEST (ModelSelection, EntriesAndMetadataOnlyInsideTheList)
{
    klov::test::TimbreModelSpec spec;
    spec.metadataJson = klov::test::fixtureMetadata ("cello", 65.5f, 987.75f, -66.0f, -3.5f);
    const auto bytes = klov::test::makeTimbreModel (spec);
    std::vector<ModelEntry> entries;
    entries.emplace_back ("Plain", "", nullptr, 0);
    entries.emplace_back ("Cello", "cello", bytes.data(), bytes.size());
    ModelSelection selection (entries);

    // Out of range on both sides: -1, one past the last entry (2), and far beyond.
    for (const int index : { -1, 2, 1000 })
        EXPECT_EQ (selection.getEntry (index), nullptr) << index;
    EXPECT_EQ (selection.getEntry (1), &entries[1]);

    selection.setPlaying (1);
    const auto cello = selection.getCurrentMetadata();
    // These are the 65.5 and -3.5 given to fixtureMetadata.
    EXPECT_EQ (cello.minPitchHz, 65.5f);
    EXPECT_EQ (cello.maxPowerDb, -3.5f);
    EXPECT_EQ (cello.exportTime, "cello");

    // After the pop, the current index 1 is past the end, so the metadata comes back with zero
    // pitch and an empty export time.
    entries.pop_back();
    const auto left = selection.getCurrentMetadata();
    EXPECT_EQ (left.maxPitchHz, 0.0f);
    EXPECT_EQ (left.exportTime, "");
}
} // namespace
