/*
 * Checks the parameter tables and the host parameter layout built from them. Groups iterate in key
 * order with rows in listed order, and each call returns an independent copy. Rows carry the
 * editor's fields. The fixture's layout has thirteen ranged parameters, all linear, with
 * PitchShift the only integer one.
 */
#include "engine/parameters/ParameterDefinitions.h"
#include "tests/support/ParameterStateFixture.h"
#include "variants/EffectParameterTable.h"

#include <gtest/gtest.h>

namespace
{
using klov::Variant;

// Flattens a table into ids: groups in the map's iteration order, and rows in vector order within
// each group.
std::vector<juce::String> idsInMapOrder (const ParameterDefinitionMap& map)
{
    std::vector<juce::String> ids;
    for (const auto& [group, rows] : map)
        for (const auto& row : rows)
            ids.push_back (row.id);
    return ids;
}

TEST (ParameterDefinitions, GroupsIterateInKeyOrderWithRowsInTableOrder)
{
    const auto table = instrumentParameterTable();
    std::vector<juce::String> groups;
    for (const auto& entry : table)
        groups.push_back (entry.first);
    // Alphabetically "Controls" < "Effects" < "Envelope" ('f' before 'n'), so this is the map's
    // key order.
    EXPECT_EQ (groups, (std::vector<juce::String> { "Controls", "Effects", "Envelope" }));

    EXPECT_EQ (idsInMapOrder (table),
               (std::vector<juce::String> { "PitchShift", "HarmonicGain", "NoiseGain", "OutputGain", "ReverbSize",
                                            "ReverbDamping", "ReverbWet", "Attack", "Decay", "Sustain", "Release" }));

    const auto effect = effectParameterTable();
    // The effect table keeps two groups and has no Envelope group.
    EXPECT_EQ (effect.size(), 2u);
    EXPECT_EQ (effect.count ("Envelope"), 0u);
}

TEST (ParameterDefinitions, EveryCallReturnsAnIndependentCopy)
{
    // Renaming a row and erasing a group in this copy must not reach the next call's result.
    auto first = instrumentParameterTable();
    first["Controls"][0].name = "changed";
    first.erase ("Effects");

    const auto second = instrumentParameterTable();
    EXPECT_EQ (second.at ("Controls")[0].name, "Pitch Shift");
    EXPECT_EQ (second.count ("Effects"), 1u);
}

TEST (ParameterDefinitions, RowsCarryTheEditorFields)
{
    const auto table = instrumentParameterTable();
    const auto& pitch = table.at ("Controls")[0];
    EXPECT_TRUE (pitch.isInt);
    EXPECT_EQ (pitch.interval, 1.0f);
    EXPECT_EQ (pitch.decimals, 1);
    EXPECT_EQ (pitch.unit, "st");

    const auto& decay = table.at ("Envelope")[1];
    EXPECT_EQ (decay.id, "Decay");
    EXPECT_EQ (decay.defaultValue, 0.0f); // stored below its range; the host parameter clamps it
    EXPECT_EQ (table.at ("Controls")[3].unit, "dB");
    EXPECT_EQ (table.at ("Effects")[0].unit, "");
}

TEST (ParameterLayout, FloatsStepByHundredthsAndPitchShiftIsTheOnlyInteger)
{
    klov::test::ParameterStateFixture fixture;
    const auto& parameters = fixture.parameters().processor.getParameters();
    // Thirteen parameters, two more than the instrument table's eleven rows.
    ASSERT_EQ (parameters.size(), 13);

    for (auto* parameter : parameters)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        const auto id = ranged->getParameterID();
        const auto& range = ranged->getNormalisableRange();
        // A skew of 1 maps normalised values to real values linearly.
        EXPECT_EQ (range.skew, 1.0f) << id;
        if (id == "PitchShift")
        {
            // PitchShift must be an integer parameter spanning -24 to 24 semitones.
            EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (parameter), nullptr);
            EXPECT_EQ (range.start, -24.0f);
            EXPECT_EQ (range.end, 24.0f);
        }
        else
        {
            // Every other parameter is a float stepping by 0.01.
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (parameter), nullptr) << id;
            EXPECT_EQ (range.interval, 0.01f) << id;
        }
    }
}

TEST (ParameterLayout, DecayStartsAtItsMinimumEverywhere)
{
    klov::test::ParameterStateFixture fixture;
    auto& state = fixture.parameters();
    // The raw value is 0.1 while the normalised default and current value are 0. So the range
    // starts at 0.1, and the table's default of 0 lands on it.
    EXPECT_EQ (state.getRawParameterValue ("Decay")->load(), 0.1f);
    EXPECT_EQ (state.getParameter ("Decay")->getDefaultValue(), 0.0f);
    EXPECT_EQ (state.getParameter ("Decay")->getValue(), 0.0f);
}
} // namespace
