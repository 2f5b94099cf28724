#include "engine/models/ModelDiagnostics.h"

#include <cstdio>

namespace klov
{
namespace
{
void writeLine (const char* line) noexcept
{
    // One fputs per line: stderr is unbuffered, so the whole line goes out in one write and
    // lines from two threads do not interleave.
    std::fputs (line, stderr);
    std::fflush (stderr);
}
} // namespace

void reportInvalidTensorName (const char* name) noexcept
{
    char line[512];
    std::snprintf (line, sizeof (line), "Invalid tensor name: %.480s\n", name != nullptr ? name : "");
    writeLine (line);
}

void reportFailedCompute (int status) noexcept
{
    char line[64];
    std::snprintf (line, sizeof (line), "Failed to compute, status code: %d\n", status);
    writeLine (line);
}
} // namespace klov
