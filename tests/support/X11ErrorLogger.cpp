// For binaries that open windows under a bare X server (Xvfb without a window manager): Xlib's
// default error handler ends the process on errors such as BadAtom, which a server without a
// window manager produces. Xlib is made thread-safe and its errors are logged instead, before
// main and before JUCE opens its own connection.
#include <X11/Xlib.h>

#include <cstdio>
#include <utility>

namespace
{
int logXError (Display*, XErrorEvent* event)
{
    // Once per kind of error and request: a window's life repeats the same few.
    static bool seen[256][256] {};
    if (! std::exchange (seen[event->error_code][event->request_code], true))
        std::fprintf (stderr, "X error %d (request %d.%d) ignored\n", (int) event->error_code,
                      (int) event->request_code, (int) event->minor_code);
    return 0;
}

[[maybe_unused]] const bool installed = []
{
    XInitThreads();
    XSetErrorHandler (logXError);
    return true;
}();
} // namespace
