#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <span>
#include <vector>

namespace klov::test
{
/** A MIDI message at a sample position of the whole render. */
struct TimedMidi
{
    int samplePosition;
    juce::MidiMessage message;
};

/** Renders numSamples through processor.processBlock as a host does when it renders as fast as
    it can (an offline bounce): blocks of blockSize samples (the last one shorter), each event in
    the block that holds its position, the input channels silent. The processor must have been
    prepared. Returns the output, numChannels × numSamples. */
juce::AudioBuffer<float> renderBlocks (juce::AudioProcessor& processor, int numChannels, int numSamples,
                                       int blockSize, std::span<const TimedMidi> events = {});

/** renderBlocks with blocks of the sizes in `blockSizes`, used in turn (the last one shortened). */
juce::AudioBuffer<float> renderBlockPattern (juce::AudioProcessor& processor, int numChannels, int numSamples,
                                             std::span<const int> blockSizes, std::span<const TimedMidi> events = {});

/** processBlocks with blocks of the sizes in `blockSizes`, used in turn (the last one shortened). */
juce::AudioBuffer<float> processBlockPattern (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                              std::span<const int> blockSizes, std::span<const TimedMidi> events = {});

/** Runs `input` through processor.processBlock as a host does in an offline bounce: blocks of
    blockSize samples (the last one shorter), each holding the next samples of every input
    channel, no MIDI unless given. The processor must have been prepared with the input's
    channel count on its buses. Returns the output, as many channels and samples as the input. */
juce::AudioBuffer<float> processBlocks (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                        int blockSize, std::span<const TimedMidi> events = {});

/** Channel `channel` of a buffer, from `fromSeconds` to `toSeconds`, as a span. */
std::span<const float> channelSpan (const juce::AudioBuffer<float>& buffer, int channel, double sampleRate,
                                    double fromSeconds = 0.0, double toSeconds = 1e9);

/** Index of the first sample whose magnitude exceeds `threshold` in any channel, from `from`
    on; -1 when there is none. */
int firstSampleAbove (const juce::AudioBuffer<float>& buffer, float threshold, int from = 0);

/** True when every sample of every channel is finite. */
bool allFinite (const juce::AudioBuffer<float>& buffer);
} // namespace klov::test
