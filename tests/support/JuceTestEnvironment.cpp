// Every test binary runs with JUCE initialised on its main thread, which thereby becomes the
// message thread, as in a host.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
class JuceTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceTestEnvironment);
} // namespace
