/*
 * Redirects file descriptor 2 into an unnamed temporary file while the object lives, and reads
 * that file back on demand. text reads the whole file from its start, lines splits the text, and
 * linesStartingWith filters those lines.
 */
#include "tests/support/StandardErrorCapture.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace klov::test
{
StandardErrorCapture::StandardErrorCapture()
{
    // Flushing first keeps output that stdio buffered before the capture out of the file.
    std::fflush (stderr);
    char path[] = "/tmp/klov-stderr-XXXXXX";
    // The file is unlinked at once, so it exists only through this descriptor and disappears when
    // the descriptor closes.
    captureDescriptor = ::mkstemp (path);
    ::unlink (path);
    savedDescriptor = ::dup (STDERR_FILENO);
    ::dup2 (captureDescriptor, STDERR_FILENO);
}

StandardErrorCapture::~StandardErrorCapture()
{
    // Flushing before restoring sends text still buffered in stdio into the capture rather than to
    // the real stream.
    std::fflush (stderr);
    ::dup2 (savedDescriptor, STDERR_FILENO);
    ::close (savedDescriptor);
    ::close (captureDescriptor);
}

std::string StandardErrorCapture::text() const
{
    std::fflush (stderr);
    std::string contents;
    char chunk[4096];
    for (off_t offset = 0;;)
    {
        // pread reads at an explicit offset and leaves the shared file position alone, so writes
        // through descriptor 2 keep appending. The loop stops at end of file (0) or on an error
        // (−1).
        const auto count = ::pread (captureDescriptor, chunk, sizeof (chunk), offset);
        if (count <= 0)
            break;
        contents.append (chunk, static_cast<size_t> (count));
        offset += count;
    }
    return contents;
}

std::vector<std::string> StandardErrorCapture::lines() const
{
    std::vector<std::string> result;
    std::istringstream stream (text());
    // getline drops each newline; a last line without a newline is still kept, and no empty entry
    // follows a final newline.
    for (std::string line; std::getline (stream, line);)
        result.push_back (line);
    return result;
}

std::vector<std::string> StandardErrorCapture::linesStartingWith (const std::string& prefix) const
{
    std::vector<std::string> result;
    for (auto& line : lines())
        if (line.starts_with (prefix))
            result.push_back (std::move (line));
    return result;
}
} // namespace klov::test
