/*
 * Mono sample ring buffer over juce::AbstractFifo. push and pushSilence write at the tail; read
 * copies the oldest samples without taking them, and advance drops them. A caller can therefore
 * read overlapping frames and step forward one hop at a time. Writes and reads clip to the free
 * space or the samples ready and return the count actually moved.
 */
#include "engine/pipeline/AudioFifo.h"

AudioFifo::AudioFifo() = default;

void AudioFifo::setCapacity (int numSlots)
{
    // AbstractFifo keeps one slot free, so setCapacity (1024) holds 1023 samples and a minimum of
    // 2 holds one.
    numSlots = juce::jmax (2, numSlots);
    // Storage is reallocated only when the size changes, but the reset below empties the fifo on
    // every call.
    if (numSlots != storage.getNumSamples())
    {
        storage.setSize (1, numSlots);
        fifo.setTotalSize (numSlots);
    }
    reset();
}

int AudioFifo::getNumReady() const noexcept
{
    return fifo.getNumReady();
}

void AudioFifo::push (const juce::AudioBuffer<float>& block) noexcept
{
    push (block.getReadPointer (0), block.getNumSamples());
}

int AudioFifo::push (const float* samples, int count) noexcept
{
    // With 10 samples free and 16 pushed, only the first 10 are stored and 10 is returned.
    const auto scope = fifo.write (juce::jmax (0, count)); // clipped to the free space
    if (scope.blockSize1 > 0)
        storage.copyFrom (0, scope.startIndex1, samples, scope.blockSize1);
    if (scope.blockSize2 > 0)
        storage.copyFrom (0, scope.startIndex2, samples + scope.blockSize1, scope.blockSize2);
    return scope.blockSize1 + scope.blockSize2;
}

int AudioFifo::pushSilence (int count) noexcept
{
    const auto scope = fifo.write (juce::jmax (0, count));
    if (scope.blockSize1 > 0)
        storage.clear (0, scope.startIndex1, scope.blockSize1);
    if (scope.blockSize2 > 0)
        storage.clear (0, scope.startIndex2, scope.blockSize2);
    return scope.blockSize1 + scope.blockSize2;
}

void AudioFifo::read (juce::AudioBuffer<float>& destination) const noexcept
{
    read (destination.getWritePointer (0), destination.getNumSamples());
}

int AudioFifo::read (float* destination, int count) const noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // No finishedRead here, so the same samples can be read again. When fewer than count are
    // ready, the rest of destination is left as it was.
    fifo.prepareToRead (juce::jmax (0, count), start1, size1, start2, size2);
    if (size1 > 0)
        juce::FloatVectorOperations::copy (destination, storage.getReadPointer (0, start1), size1);
    if (size2 > 0)
        juce::FloatVectorOperations::copy (destination + size1, storage.getReadPointer (0, start2), size2);
    return size1 + size2;
}

void AudioFifo::advance (int count) noexcept
{
    if (count <= 0)
        return;
    // Advancing past the ready count just empties the fifo.
    fifo.finishedRead (juce::jmin (count, fifo.getNumReady()));
}

void AudioFifo::reset() noexcept
{
    fifo.reset();
    storage.clear();
}
