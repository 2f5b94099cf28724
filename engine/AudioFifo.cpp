/*
 * Keeps the queue as a juce::AbstractFifo that tracks positions over a one-channel ring buffer.
 * push copies samples in, read copies them out without consuming, and advance consumes them. Any
 * transfer may wrap, so it comes as two spans.
 */
#include "engine/AudioFifo.h"

AudioFifo::AudioFifo() = default;

int AudioFifo::getNumReady() const noexcept
{
    return fifo.getNumReady();
}

void AudioFifo::push (const juce::AudioBuffer<float>& block) noexcept
{
    const auto scope = fifo.write (block.getNumSamples()); // clipped to the free space
    const float* source = block.getReadPointer (0);
    if (scope.blockSize1 > 0)
        storage.copyFrom (0, scope.startIndex1, source, scope.blockSize1);
    if (scope.blockSize2 > 0)
        storage.copyFrom (0, scope.startIndex2, source + scope.blockSize1, scope.blockSize2);
}

void AudioFifo::read (juce::AudioBuffer<float>& destination) const noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // prepareToRead leaves the read position alone, so read can repeat until advance consumes.
    fifo.prepareToRead (destination.getNumSamples(), start1, size1, start2, size2);
    if (size1 > 0)
        destination.copyFrom (0, 0, storage, 0, start1, size1);
    if (size2 > 0)
        destination.copyFrom (0, size1, storage, 0, start2, size2);
}

void AudioFifo::advance (int count) noexcept
{
    if (count <= 0)
        return;
    // Clamped so the read position never passes the samples written.
    fifo.finishedRead (juce::jmin (count, fifo.getNumReady()));
}

void AudioFifo::reset() noexcept
{
    fifo.reset();
    storage.clear();
}
