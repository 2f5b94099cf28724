// The boxes a user really sees: with the alert-window boxes installed, as the plug-in's entry
// point installs them, the engine's warnings open JUCE alert windows. Needs a display
// (scripts/test runs every test under Xvfb).
#include "engine/library/ModelLibrary.h"
#include "tests/support/TemporaryHome.h"
#include "ui/AlertWindowBoxSink.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
juce::AlertWindow* findOpenAlertWindow (const juce::String& title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (alert->getName() == title && alert->isShowing())
                return alert;
    return nullptr;
}

/** Runs the message loop until a box of that title is on screen, or two seconds have passed. */
juce::AlertWindow* waitForAlertWindow (const juce::String& title)
{
    for (int i = 0; i < 100; ++i)
    {
        if (auto* alert = findOpenAlertWindow (title))
            return alert;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    return nullptr;
}

/** What the box shows: its title, its message (JUCE describes the box as title + ". " + message),
    its icon and its single button. Then the user presses the button. */
void expectWarningBoxAndPressOk (const juce::String& title, const juce::String& message)
{
    auto* alert = waitForAlertWindow (title);
    ASSERT_NE (alert, nullptr) << title;
    EXPECT_EQ (alert->getDescription(), title + ". " + message);
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    ASSERT_EQ (alert->getNumButtons(), 1);
    EXPECT_EQ (alert->getButton (0)->getButtonText(), "OK");
    EXPECT_TRUE (alert->isCurrentlyModal());

    alert->getButton (0)->triggerClick();
    for (int i = 0; i < 50 && findOpenAlertWindow (title) != nullptr; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (findOpenAlertWindow (title), nullptr) << "the box closes when its button is pressed";
}

void closeAllAlertWindows()
{
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            alert->exitModalState (0);
}

/** Makes a model library and tells whether its scan waited for a box to be answered: a watchdog
    closes every box if the constructor has not returned within a second. */
bool scanWaitedForABox (std::unique_ptr<ModelLibrary>& library)
{
    struct Watch
    {
        bool returned = false, waited = false;
    };
    auto watch = std::make_shared<Watch>();
    juce::Timer::callAfterDelay (1000, [watch] {
        if (! watch->returned)
        {
            watch->waited = true;
            closeAllAlertWindows();
        }
    });
    library = std::make_unique<ModelLibrary>();
    watch->returned = true;
    return watch->waited;
}

class RealMessageBoxes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display: run under Xvfb (scripts/test does)";
        klov::installAlertWindowBoxes();
    }

    klov::test::TemporaryHome home;
};

TEST_F (RealMessageBoxes, InvalidUserModelOpensAWarningBoxWithoutBlockingTheScan)
{
    const std::string text = "not a model";
    home.addModelFile ("Broken.tflite", std::vector<uint8_t> (text.begin(), text.end()));

    std::unique_ptr<ModelLibrary> library;
    EXPECT_FALSE (scanWaitedForABox (library)) << "the scan must not wait for the user";
    EXPECT_EQ (library->entries.size(), 11u);
    expectWarningBoxAndPressOk ("KLOV - Error loading model: Broken", "Invalid .tflite file.\n");
}

TEST_F (RealMessageBoxes, FolderThatCannotBeCreatedOpensTheErrorBox)
{
    const auto blocker = home.getHome().getChildFile ("Documents");
    blocker.replaceWithText ("a file where the Documents folder should be");

    std::unique_ptr<ModelLibrary> library;
    EXPECT_FALSE (scanWaitedForABox (library));
    expectWarningBoxAndPressOk ("Error", "Could not create directory " + library->userModelFolder.getFullPathName());
}
} // namespace
