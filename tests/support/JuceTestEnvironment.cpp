// Every test binary runs with JUCE initialised on its main thread, which thereby becomes the
// message thread, as in a host; with HOME in a temporary folder, so that a plug-in or model
// library made by a test creates its user model folder there, never in the real Documents; and,
// when there is a display, with Xlib prepared the way JUCE prepares it for its own applications.
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace
{
/** JUCE enables Xlib's thread support and installs an error handler only in a standalone
    application. Under a bare Xvfb (no window manager) the first window's property changes fail
    with BadAtom, and Xlib's default handler ends the process; here the error is logged instead.
    Must run before anything opens the display. */
void prepareXlib()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;
    auto* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (x11 == nullptr)
        return;

    using ErrorHandler = int (*) (void* display, void* event);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);
    using InitThreads = int (*)();

    if (auto initThreads = reinterpret_cast<InitThreads> (::dlsym (x11, "XInitThreads")))
        initThreads();
    if (auto setErrorHandler = reinterpret_cast<SetErrorHandler> (::dlsym (x11, "XSetErrorHandler")))
        setErrorHandler ([] (void*, void*) {
            std::fputs ("X error ignored (no window manager)\n", stderr);
            return 0;
        });
}

class JuceTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        prepareXlib();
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
