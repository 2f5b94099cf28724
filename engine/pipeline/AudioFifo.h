#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Lock-free mono sample queue between exactly one producer and one consumer thread.
    61440 slots unless the owner sizes it otherwise, one always free, so it holds one sample less
    than its capacity. Every operation but setCapacity is allocation-free and may run on the audio
    thread; setCapacity and reset need both sides stopped. */
class AudioFifo
{
public:
    static constexpr int defaultCapacity = 61440;

    AudioFifo();

    /** Resizes the storage to `numSlots` (at least 2) and empties the queue. Neither side may be
        running. Allocates when the capacity changes, and only then. */
    void setCapacity (int numSlots);

    int getCapacity() const noexcept { return storage.getNumSamples(); }

    /** Samples waiting to be read. Either side. */
    int getNumReady() const noexcept;

    /** Producer: appends channel 0 of the block; what does not fit is dropped. */
    void push (const juce::AudioBuffer<float>& block) noexcept;

    /** Producer: appends `count` samples; what does not fit is dropped. Returns the samples
        appended. */
    int push (const float* samples, int count) noexcept;

    /** Producer: appends up to `count` zeros, as many as fit. Returns the samples appended. */
    int pushSilence (int count) noexcept;

    /** Consumer: copies up to destination.getNumSamples() waiting samples into channel 0 of the
        destination, from index 0, without consuming them. Samples beyond those copied stay. */
    void read (juce::AudioBuffer<float>& destination) const noexcept;

    /** Consumer: copies up to `count` waiting samples to `destination` without consuming them.
        Returns the samples copied. */
    int read (float* destination, int count) const noexcept;

    /** Consumer: consumes up to count samples; 0 or less consumes nothing. */
    void advance (int count) noexcept;

    /** Empties the queue and clears the storage. Neither side may be running. */
    void reset() noexcept;

private:
    juce::AbstractFifo fifo { defaultCapacity };
    juce::AudioBuffer<float> storage { 1, defaultCapacity };
};
