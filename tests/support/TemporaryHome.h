#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace klov::test
{
/** Points HOME at a fresh, empty folder for its lifetime, so the user model folder (the
    Documents folder, then "Corvale/KLOV/Models") lies in a place the test owns. On Linux JUCE
    takes the Documents folder from XDG_DOCUMENTS_DIR in $HOME/.config/user-dirs.dirs when that
    names an existing folder, else $HOME/Documents; a fresh home has no such file. Restores the
    previous HOME and deletes the folder on destruction. Message thread; not thread-safe (it
    changes the process environment). */
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();

    juce::File getHome() const { return home; }
    /** $HOME/Documents/Corvale/KLOV/Models; not created here. */
    juce::File getModelFolder() const;
    /** Writes a file below the model folder (creating the folders on the way) and returns it. */
    juce::File addModelFile (const juce::String& relativePath, const std::vector<uint8_t>& bytes) const;

private:
    juce::File home;
    juce::String previousHome;
    bool hadHome = false;

    JUCE_DECLARE_NON_COPYABLE (TemporaryHome)
};
} // namespace klov::test
