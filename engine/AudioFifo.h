#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Lock-free mono sample queue between exactly one producer and one consumer thread.
    61440 slots, one always free, so it holds at most 61439 samples. Every operation is
    allocation-free and may run on the audio thread; only reset() needs both sides stopped. */
class AudioFifo
{
public:
    static constexpr int capacity = 61440;

    AudioFifo();

    /** Samples waiting to be read. Either side. */
    int getNumReady() const noexcept;

    /** Producer: appends channel 0 of the block; what does not fit is dropped. */
    void push (const juce::AudioBuffer<float>& block) noexcept;

    /** Consumer: copies up to destination.getNumSamples() waiting samples into channel 0 of the
        destination, from index 0, without consuming them. Samples beyond those copied stay. */
    void read (juce::AudioBuffer<float>& destination) const noexcept;

    /** Consumer: consumes up to count samples; 0 or less consumes nothing. */
    void advance (int count) noexcept;

    /** Empties the queue and clears the storage. Neither side may be running. */
    void reset() noexcept;

private:
    juce::AbstractFifo fifo { capacity };
    juce::AudioBuffer<float> storage { 1, capacity };
};
