// The test's form of the fluidsynth render: each problem fails the running test.
#include "tests/support/FluidsynthRender.h"

#include <gtest/gtest.h>

namespace klov::test
{
juce::AudioBuffer<float> renderWithFluidsynth (int program, const std::vector<PhraseNote>& notes, double seconds,
                                               double sampleRate)
{
    juce::StringArray problems;
    auto audio = renderWithFluidsynth (program, notes, seconds, sampleRate, problems);
    for (const auto& problem : problems)
        ADD_FAILURE() << problem;
    return audio;
}
} // namespace klov::test
