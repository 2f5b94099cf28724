/*
 * Swaps HOME for a new folder under the temp directory for the object's lifetime and writes model
 * files below it; the constructor records whether HOME was set and its value, and the destructor
 * restores or unsets it, then deletes the folder.
 */
#include "tests/support/TemporaryHome.h"

#include <cstdlib>
#include <unistd.h>

namespace klov::test
{
TemporaryHome::TemporaryHome()
{
    if (const char* current = std::getenv ("HOME"))
    {
        hadHome = true;
        previousHome = juce::String::fromUTF8 (current);
    }

    // Test processes run in parallel: the name must be unique without asking who else is there.
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // The process id separates parallel test processes; the random suffix separates homes within
    // one process, and it is redrawn while a folder of that name exists.
    do
        home = temp.getChildFile ("klov-home-" + juce::String (static_cast<int> (::getpid())) + "-"
                                  + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    while (home.exists());
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
}

TemporaryHome::~TemporaryHome()
{
    // An unset HOME is unset again rather than set to an empty value.
    if (hadHome)
        ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    else
        ::unsetenv ("HOME");
    home.deleteRecursively (false);
}

juce::File TemporaryHome::getModelFolder() const
{
    return home.getChildFile ("Documents/Corvale/KLOV/Models");
}

juce::File TemporaryHome::addModelFile (const juce::String& relativePath, const std::vector<uint8_t>& bytes) const
{
    const auto file = getModelFolder().getChildFile (relativePath);
    file.getParentDirectory().createDirectory();
    if (bytes.empty())
        file.create(); // replaceWithData would delete the file instead
    else
        file.replaceWithData (bytes.data(), bytes.size());
    return file;
}
} // namespace klov::test
