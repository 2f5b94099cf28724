#pragma once

#include "engine/library/MessageBoxSink.h"

#include <vector>

namespace klov::test
{
/** Takes the place of the real alert windows while it lives and records every box the engine
    would have shown: icon, title and message, exactly as the user would read them. */
class MessageBoxRecorder final : public MessageBoxSink
{
public:
    struct Box
    {
        juce::MessageBoxIconType icon;
        juce::String title;
        juce::String message;
    };

    MessageBoxRecorder() : previous (MessageBoxSink::install (this)) {}
    ~MessageBoxRecorder() override { MessageBoxSink::install (previous); }

    void showMessageBoxAsync (juce::MessageBoxIconType icon, const juce::String& title,
                              const juce::String& message) override
    {
        boxes.push_back ({ icon, title, message });
    }

    std::vector<Box> boxes;

private:
    MessageBoxSink* previous;
};
} // namespace klov::test
