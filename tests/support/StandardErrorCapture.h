#pragma once

#include <string>
#include <vector>

namespace klov::test
{
/** Sends everything written to the process's standard error (file descriptor 2) into a temporary
    file while it lives, so a test can look at the lines a component printed. Not for use from two
    threads at once.

        StandardErrorCapture capture;
        model.call (features, controls);
        EXPECT_EQ (capture.lines(), (std::vector<std::string> { "Invalid tensor name: x" }));
*/
class StandardErrorCapture
{
public:
    StandardErrorCapture();
    ~StandardErrorCapture();

    StandardErrorCapture (const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator= (const StandardErrorCapture&) = delete;

    /** Everything written so far. */
    std::string text() const;

    /** The lines written so far, without their newlines. */
    std::vector<std::string> lines() const;

    /** The lines that start with `prefix`. */
    std::vector<std::string> linesStartingWith (const std::string& prefix) const;

private:
    int savedDescriptor = -1;
    int captureDescriptor = -1;
};
} // namespace klov::test
