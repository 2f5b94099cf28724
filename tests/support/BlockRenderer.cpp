/*
 * Drives a prepared juce::AudioProcessor through a whole render block by block, as an offline
 * bounce does, then inspects the result. The four public render functions differ only in two ways:
 * whether input audio is given or silence is fed, and whether one block size or a repeating
 * pattern is used. All of them forward to runBlocks, which slices input and events per block and
 * stitches the processed blocks into one output buffer. channelSpan, firstSampleAbove and
 * allFinite read that output afterwards.
 */
#include "tests/support/BlockRenderer.h"

#include <algorithm>
#include <cmath>

namespace klov::test
{
namespace
{
/** The block loop of every render: block sizes from `blockSizes` in turn, each block holding
    the next samples of `input`, or silence when there is none, and the events whose positions
    it holds. */
juce::AudioBuffer<float> runBlocks (juce::AudioProcessor& processor, const juce::AudioBuffer<float>* input,
                                    int numChannels, int numSamples, std::span<const int> blockSizes,
                                    std::span<const TimedMidi> events)
{
    juce::AudioBuffer<float> output (numChannels, numSamples);
    // Sized once for the largest block, so the setSize below, which asks to avoid reallocating,
    // only ever shrinks or regrows within this capacity.
    juce::AudioBuffer<float> block (numChannels, *std::max_element (blockSizes.begin(), blockSizes.end()));
    juce::MidiBuffer midi;

    for (int start = 0, index = 0; start < numSamples; ++index)
    {
        // The pattern repeats by index, and the last block is cut to what remains: sizes {64, 100}
        // over 300 samples give 64, 100, 64 and 72.
        const int length = std::min (blockSizes[(size_t) index % blockSizes.size()], numSamples - start);
        block.setSize (numChannels, length, false, false, true);
        // Cleared on every block for silent renders, since the processor wrote its output into
        // this same buffer on the previous block.
        if (input == nullptr)
            block.clear();
        else
            for (int channel = 0; channel < numChannels; ++channel)
                block.copyFrom (channel, 0, *input, channel, start, length);
        midi.clear();
        // Only events inside this block's range are passed, at positions relative to its start;
        // events before 0 or from numSamples on are never delivered.
        for (const auto& event : events)
            if (event.samplePosition >= start && event.samplePosition < start + length)
                midi.addEvent (event.message, event.samplePosition - start);

        processor.processBlock (block, midi);
        for (int channel = 0; channel < numChannels; ++channel)
            output.copyFrom (channel, start, block, channel, 0, length);
        start += length;
    }
    return output;
}
} // namespace

juce::AudioBuffer<float> renderBlocks (juce::AudioProcessor& processor, int numChannels, int numSamples,
                                       int blockSize, std::span<const TimedMidi> events)
{
    // A span of one element over the parameter, valid for the whole call.
    return runBlocks (processor, nullptr, numChannels, numSamples, std::span (&blockSize, 1), events);
}

juce::AudioBuffer<float> processBlocks (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                        int blockSize, std::span<const TimedMidi> events)
{
    return runBlocks (processor, &input, input.getNumChannels(), input.getNumSamples(), std::span (&blockSize, 1),
                      events);
}

juce::AudioBuffer<float> renderBlockPattern (juce::AudioProcessor& processor, int numChannels, int numSamples,
                                             std::span<const int> blockSizes, std::span<const TimedMidi> events)
{
    return runBlocks (processor, nullptr, numChannels, numSamples, blockSizes, events);
}

juce::AudioBuffer<float> processBlockPattern (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                              std::span<const int> blockSizes, std::span<const TimedMidi> events)
{
    return runBlocks (processor, &input, input.getNumChannels(), input.getNumSamples(), blockSizes, events);
}

std::span<const float> channelSpan (const juce::AudioBuffer<float>& buffer, int channel, double sampleRate,
                                    double fromSeconds, double toSeconds)
{
    const auto total = static_cast<size_t> (buffer.getNumSamples());
    // Seconds become sample indices by truncation and are clamped to the buffer. At 48000 Hz, 0.5
    // to 1.0 s of a 40000-sample buffer gives samples 24000 to 40000, and an inverted range gives
    // an empty span.
    const auto from = std::min (total, static_cast<size_t> (fromSeconds * sampleRate));
    const auto to = std::min (total, static_cast<size_t> (toSeconds * sampleRate));
    return { buffer.getReadPointer (channel) + from, to > from ? to - from : 0 };
}

int firstSampleAbove (const juce::AudioBuffer<float>& buffer, float threshold, int from)
{
    // Sample-major, so the earliest index over all channels wins.
    for (int i = from; i < buffer.getNumSamples(); ++i)
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            if (std::abs (buffer.getSample (channel, i)) > threshold)
                return i;
    return -1;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;
    return true;
}
} // namespace klov::test
