/*
 * Warning boxes go through a replaceable sink: current() returns the installed sink when there is
 * one, otherwise a function-local AlertWindowSink that opens JUCE's asynchronous alert window.
 * install swaps the pointer and returns the previous one, so a caller can put it back.
 */
#include "engine/MessageBoxSink.h"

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
        juce::AlertWindow::showMessageBoxAsync (icon, title, message);
    }
};

// Null until install is called; plain pointer.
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
