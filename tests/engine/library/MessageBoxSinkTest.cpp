// Without a user interface (a program or a test that uses the engine alone) the engine's boxes
// are still told: each becomes one line on standard error. A sink installed in its place gets
// them instead, and the default comes back when it is uninstalled.
#include "engine/library/MessageBoxSink.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/StandardErrorCapture.h"

#include <gtest/gtest.h>

TEST (MessageBoxSink, WithoutAnInstalledSinkABoxIsALineOnStandardError)
{
    klov::test::StandardErrorCapture capture;
    klov::showWarningBox ("KLOV - Error loading model: Broken", "Invalid .tflite file.\n");
    EXPECT_EQ (capture.lines(), (std::vector<std::string> { "KLOV - Error loading model: Broken: Invalid .tflite file." }));
}

TEST (MessageBoxSink, AnInstalledSinkTakesTheBoxesUntilItIsUninstalled)
{
    klov::test::StandardErrorCapture capture;
    {
        klov::test::MessageBoxRecorder boxes;
        klov::showWarningBox ("Error", "Could not create directory /x");
        ASSERT_EQ (boxes.boxes.size(), 1u);
        EXPECT_EQ (boxes.boxes[0].title, "Error");
        EXPECT_EQ (boxes.boxes[0].message, "Could not create directory /x");
        EXPECT_TRUE (capture.lines().empty());
    }
    klov::showWarningBox ("Error", "again");
    EXPECT_EQ (capture.lines(), (std::vector<std::string> { "Error: again" }));
}
