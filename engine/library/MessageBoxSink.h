#pragma once

#include <juce_gui_basics/juce_gui_basics.h> // juce::MessageBoxIconType, a plain enumeration

namespace klov
{
/** Where the engine's warning boxes go. Every box the engine shows (an invalid user model, a
    model folder that cannot be created) passes through the installed sink. The engine has no
    windows of its own: the plug-in's entry point installs the editor library's sink, which opens
    JUCE alert windows (ui/AlertWindowBoxSink); with none installed a box becomes a line on
    standard error. Tests install a sink of their own to read back exactly what the user would
    see. Message thread only. */
class MessageBoxSink
{
public:
    virtual ~MessageBoxSink() = default;

    /** Shows the box without waiting for the user. May allocate. */
    virtual void showMessageBoxAsync (juce::MessageBoxIconType icon, const juce::String& title,
                                      const juce::String& message) = 0;

    /** The installed sink, or the default one that writes the box to standard error. */
    static MessageBoxSink& current() noexcept;

    /** Installs a sink (nullptr restores the default) and returns the one it replaces. The caller
        keeps ownership and must restore the previous sink before destroying its own. */
    static MessageBoxSink* install (MessageBoxSink* sink) noexcept;
};

/** Shows an asynchronous warning box through the installed sink. Message thread; allocates. */
void showWarningBox (const juce::String& title, const juce::String& message);
} // namespace klov
