// Every test binary runs with JUCE initialised on its main thread, which thereby becomes the
// message thread, as in a host; with HOME in a temporary folder, so that a plug-in or model
// library made by a test creates its user model folder there, never in the real Documents.
// (tests/support/X11ErrorLogger.cpp prepares Xlib for windows under a bare Xvfb.)
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
class JuceTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        home = std::make_unique<klov::test::TemporaryHome>();
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        juce.reset();
        home.reset();
    }

private:
    std::unique_ptr<klov::test::TemporaryHome> home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceTestEnvironment);
} // namespace
