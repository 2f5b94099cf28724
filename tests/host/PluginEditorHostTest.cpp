// The built modules' editors as a host opens them: in a window, at their opening size,
// resizable, and again after being closed.
#include "tests/support/PluginHost.h"

#include <gtest/gtest.h>

namespace
{
class PluginEditorHost : public ::testing::TestWithParam<klov::Variant>
{
};

TEST_P (PluginEditorHost, OpensAt656By672ResizableAndOpensAgainAfterClosing)
{
    auto plugin = klov::test::loadPlugin (GetParam());
    ASSERT_NE (plugin, nullptr);
    for (int opening = 0; opening < 2; ++opening)
    {
        // Each pass builds a new editor that the unique_ptr owns. It is taken off the desktop and
        // announced through editorBeingDeleted before the pointer deletes it at the end of the
        // pass, so the second pass checks that a fresh editor opens after the first has gone.
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorAndMakeActive());
        ASSERT_NE (editor, nullptr) << "opening " << opening;
        editor->addToDesktop (0);
        editor->setVisible (true);
        // Runs the message loop for 100 ms so the window is placed and sized before its size is
        // read.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        EXPECT_EQ (editor->getWidth(), 656);
        EXPECT_EQ (editor->getHeight(), 672);
        EXPECT_TRUE (editor->isResizable());
        editor->removeFromDesktop();
        plugin->editorBeingDeleted (editor.get());
    }
}

INSTANTIATE_TEST_SUITE_P (Host, PluginEditorHost, ::testing::Values (klov::Variant::Instrument, klov::Variant::Effect),
                          [] (const auto& param)
                          { return param.param == klov::Variant::Instrument ? "Synth" : "Effect"; });
} // namespace
