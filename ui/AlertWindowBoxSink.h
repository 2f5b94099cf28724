#pragma once

#include "engine/library/MessageBoxSink.h"

namespace klov
{
/** The engine's warning boxes as the user sees them: juce::AlertWindow::showMessageBoxAsync with
    its default "OK" button, no associated component and a callback that does nothing (so the box
    never runs a modal loop). Message thread only. */
class AlertWindowBoxSink final : public MessageBoxSink
{
public:
    void showMessageBoxAsync (juce::MessageBoxIconType icon, const juce::String& title,
                              const juce::String& message) override;
};

/** Installs one AlertWindowBoxSink for the rest of the module's life, as the plug-in's entry
    point does before it makes a processor; later calls change nothing. Message thread. */
void installAlertWindowBoxes();
} // namespace klov
