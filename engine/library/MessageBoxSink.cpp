#include "engine/library/MessageBoxSink.h"

namespace klov
{
namespace
{
class AlertWindowSink final : public MessageBoxSink
{
public:
    void showMessageBoxAsync (juce::MessageBoxIconType icon, const juce::String& title,
                              const juce::String& message) override
    {
        // Where modal loops are permitted, JUCE runs a box that has no callback in a modal loop
        // of its own and returns only when the user closes it; a callback that does nothing
        // keeps the box asynchronous, so the caller (a folder scan, the host creating the
        // plug-in) goes on at once.
        juce::AlertWindow::showMessageBoxAsync (icon, title, message, {}, nullptr,
                                                juce::ModalCallbackFunction::create ([] (int) {}));
    }
};

constinit MessageBoxSink* installedSink = nullptr;
} // namespace

MessageBoxSink& MessageBoxSink::current() noexcept
{
    static AlertWindowSink alertWindowSink;
    return installedSink != nullptr ? *installedSink : alertWindowSink;
}

MessageBoxSink* MessageBoxSink::install (MessageBoxSink* sink) noexcept
{
    return std::exchange (installedSink, sink);
}

void showWarningBox (const juce::String& title, const juce::String& message)
{
    MessageBoxSink::current().showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}
} // namespace klov
