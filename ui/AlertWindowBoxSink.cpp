#include "ui/AlertWindowBoxSink.h"

namespace klov
{
void AlertWindowBoxSink::showMessageBoxAsync (juce::MessageBoxIconType icon, const juce::String& title,
                                              const juce::String& message)
{
    // Where modal loops are permitted, JUCE runs a box that has no callback in a modal loop of
    // its own and returns only when the user closes it; a callback that does nothing keeps the
    // box asynchronous, so the caller (a folder scan, the host creating the plug-in) goes on at
    // once.
    juce::AlertWindow::showMessageBoxAsync (icon, title, message, {}, nullptr,
                                            juce::ModalCallbackFunction::create ([] (int) {}));
}

void installAlertWindowBoxes()
{
    // Never uninstalled: the sink lives as long as the module, and so does the engine's pointer.
    static AlertWindowBoxSink sink;
    static const bool installed = (MessageBoxSink::install (&sink), true);
    juce::ignoreUnused (installed);
}
} // namespace klov
