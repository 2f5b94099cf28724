/*
 * Keeps non-finite parameter values out of the audio path and out of saved state. readParameter
 * substitutes the default when the stored value is NaN or infinite. parameterDefault maps the
 * normalised default into the parameter's own range, and replaceNonFiniteValues applies the same
 * substitution to every child of a state tree.
 */
#include "engine/parameters/FiniteParameters.h"

#include <cmath>

namespace klov
{
float readParameter (const juce::AudioProcessorValueTreeState& parameters, juce::StringRef parameterId) noexcept
{
    // By ID at the moment of use; neither lookup allocates.
    const auto* value = parameters.getRawParameterValue (parameterId);
    if (value == nullptr)
        return 0.0f;

    const float raw = value->load();
    return std::isfinite (raw) ? raw : parameterDefault (parameters, parameterId);
}

float parameterDefault (const juce::AudioProcessorValueTreeState& parameters, juce::StringRef parameterId) noexcept
{
    const auto* parameter = parameters.getParameter (parameterId);
    // The default is held normalised and already clamped into range, so Decay's table default of 0
    // comes back as 0.1.
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getDefaultValue()) : 0.0f;
}

void replaceNonFiniteValues (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier id ("id"), value ("value");

    for (auto child : state)
    {
        if (! child.hasProperty (value))
            continue;

        // An attribute's text reads as JUCE reads it on restore: "nan" and "inf" included.
        const auto number = static_cast<double> (child.getProperty (value));
        const auto parameterId = child.getProperty (id).toString();
        // An ID without a parameter has no default to use, so its value is left alone.
        if (! std::isfinite (number) && parameters.getParameter (parameterId) != nullptr)
            child.setProperty (value, parameterDefault (parameters, parameterId), nullptr);
    }
}
} // namespace klov
