#include "engine/library/MessageBoxSink.h"

#include <cstdio>

namespace klov
{
namespace
{
/** Without a user interface the box is still told: a program or test that uses the engine
    alone sees it on standard error. */
class StandardErrorSink final : public MessageBoxSink
{
public:
    void showMessageBoxAsync (juce::MessageBoxIconType, const juce::String& title, const juce::String& message) override
    {
        const auto line = title + ": " + message.trimEnd() + "\n";
        std::fputs (line.toRawUTF8(), stderr);
        std::fflush (stderr);
    }
};

constinit MessageBoxSink* installedSink = nullptr;
} // namespace

MessageBoxSink& MessageBoxSink::current() noexcept
{
    static StandardErrorSink standardErrorSink;
    return installedSink != nullptr ? *installedSink : standardErrorSink;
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
