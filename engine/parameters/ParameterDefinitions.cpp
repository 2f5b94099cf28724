/*
 * Defines the instrument's parameters as data and turns them into a host layout.
 * buildInstrumentTable fills a map with three groups, and instrumentParameterTable builds it once
 * and hands out a const reference. createParameterLayout then adds two fixed offset parameters and
 * one float or int parameter per row, so a row added to the table becomes a host parameter with no
 * other change here.
 */
#include "engine/parameters/ParameterDefinitions.h"

namespace
{
ParameterDefinitionMap buildInstrumentTable()
{
    ParameterDefinitionMap table;

    // Fields in order: id, name, min, max, default, interval, isInt, decimals, unit. PitchShift is
    // the only integer row, so it becomes an int parameter from −24 to 24.
    std::vector<ParameterDefinition> controls {
        { "PitchShift", "Pitch Shift", -24.0f, 24.0f, 0.0f, 1.0f, true, 1, "st" },
        { "HarmonicGain", "Harmonics", 0.0f, 1.0f, 1.0f, 0.01f, false, 2, {} },
        { "NoiseGain", "Noise", 0.0f, 1.0f, 1.0f, 0.01f, false, 2, {} },
        { "OutputGain", "Output Gain", -60.0f, 0.0f, 0.0f, 0.01f, false, 2, "dB" },
    };
    // Decay's stored default lies below its range; the host parameter clamps it to 0.1 s.
    std::vector<ParameterDefinition> envelope {
        { "Attack", "Attack", 0.1f, 3.0f, 0.1f, 0.01f, false, 2, "s" },
        { "Decay", "Decay", 0.1f, 3.0f, 0.0f, 0.01f, false, 2, "s" },
        { "Sustain", "Sustain", 0.0f, 1.0f, 1.0f, 0.01f, false, 2, {} },
        { "Release", "Release", 0.1f, 5.0f, 1.2f, 0.01f, false, 2, "s" },
    };
    std::vector<ParameterDefinition> effects {
        { "ReverbSize", "Reverb Size", 0.0f, 1.0f, 0.4f, 0.01f, false, 2, {} },
        { "ReverbDamping", "Reverb Damp", 0.0f, 1.0f, 0.1f, 0.01f, false, 2, {} },
        { "ReverbWet", "Reverb Wet", 0.0f, 1.0f, 0.0f, 0.01f, false, 2, {} },
    };

    // emplace leaves an existing key untouched, so each group name must appear once; the three
    // here differ.
    table.emplace ("Controls", std::move (controls));
    table.emplace ("Envelope", std::move (envelope));
    table.emplace ("Effects", std::move (effects));
    return table;
}
} // namespace

const ParameterDefinitionMap& instrumentParameterTable()
{
    // Thread-safe static initialisation serialises the first use.
    static const ParameterDefinitionMap instrument = buildInstrumentTable();
    return instrument;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const ParameterDefinitionMap& table)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // The offsets have no slider: the visualiser's range box sets them.
    layout.add (std::make_unique<juce::AudioParameterFloat> ("InputGain", "Input Gain",
                                                             -0.5f, 0.5f, 0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> ("InputPitch", "Input Pitch",
                                                             -0.5f, 0.5f, 0.0f));

    // The map iterates by key: Controls, Effects, Envelope. The host order is therefore InputGain,
    // InputPitch, PitchShift … OutputGain, ReverbSize … ReverbWet, Attack … Release, with rows
    // kept in vector order.
    for (const auto& [group, rows] : table)
    {
        for (const auto& row : rows)
        {
            // The casts truncate toward zero, which is exact for PitchShift's whole numbers.
            // interval, decimals and unit do not reach the host parameter.
            if (row.isInt)
                layout.add (std::make_unique<juce::AudioParameterInt> (
                    row.id, row.name, static_cast<int> (row.min), static_cast<int> (row.max),
                    static_cast<int> (row.defaultValue)));
            else
                layout.add (std::make_unique<juce::AudioParameterFloat> (row.id, row.name, row.min, row.max,
                                                                         juce::jlimit (row.min, row.max, row.defaultValue)));
        }
    }
    return layout;
}
