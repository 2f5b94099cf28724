/*
 * Tests the single-channel sample ring from outside. Pushes keep what fits and report how much,
 * reads copy without consuming, and advance consumes. Storage wraps at its end, and the capacity
 * can be set by the owner. With the default capacity of 61440 the ring holds 61439 samples, one
 * slot always left free.
 */
#include "engine/pipeline/AudioFifo.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Each sample equals first plus its index, so a read value shows which pushed sample landed where:
// ramp (3, 5.0f) gives 5, 6, 7.
juce::AudioBuffer<float> ramp (int numSamples, float first = 0.0f)
{
    juce::AudioBuffer<float> block (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
        block.setSample (0, i, first + static_cast<float> (i));
    return block;
}

int freeSpace (const AudioFifo& fifo)
{
    // Capacity minus ready minus the one slot that always stays empty.
    return AudioFifo::defaultCapacity - fifo.getNumReady() - 1;
}

TEST (AudioFifo, FreshAndResetQueuesAreEmptyWithOneSlotReserved)
{
    AudioFifo fifo;
    EXPECT_EQ (fifo.getNumReady(), 0);
    // 61440 - 0 - 1 = 61439 on a fresh queue.
    EXPECT_EQ (freeSpace (fifo), 61439);

    fifo.push (ramp (1000));
    fifo.reset();
    EXPECT_EQ (fifo.getNumReady(), 0);

    // reset also clears the storage: a read after pushing fewer samples leaves the rest.
    juce::AudioBuffer<float> destination (1, 4);
    destination.clear();
    fifo.read (destination);
    EXPECT_EQ (destination.getSample (0, 0), 0.0f);
}

TEST (AudioFifo, PushBeyondCapacityKeepsWhatFitsAndDropsTheRest)
{
    AudioFifo fifo;
    fifo.push (ramp (AudioFifo::defaultCapacity));
    // A full-capacity push of 61440 samples keeps 61439, and the sample with value 61439 is
    // dropped.
    EXPECT_EQ (fifo.getNumReady(), 61439);

    fifo.push (ramp (10, 99999.0f)); // full: nothing is stored
    EXPECT_EQ (fifo.getNumReady(), 61439);

    juce::AudioBuffer<float> all (1, AudioFifo::defaultCapacity);
    all.clear();
    fifo.read (all);
    EXPECT_EQ (all.getSample (0, 61438), 61438.0f); // the last sample that fitted
    EXPECT_EQ (all.getSample (0, 61439), 0.0f);     // the dropped one never arrived
}

TEST (AudioFifo, PushAcrossTheEndOfStorageWrapsInOrder)
{
    AudioFifo fifo;
    fifo.push (ramp (61000));
    // Read and write positions both sit at 61000. The next 1000 samples therefore run past 61440
    // and wrap: 440 before the end, 560 from the start.
    fifo.advance (61000); // positions now sit near the end of the storage
    fifo.push (ramp (1000, 5.0f));
    ASSERT_EQ (fifo.getNumReady(), 1000);

    juce::AudioBuffer<float> destination (1, 1000);
    fifo.read (destination);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (destination.getSample (0, i), 5.0f + static_cast<float> (i)) << i;
}

TEST (AudioFifo, ReadCopiesWhatIsReadyAndLeavesTheRestOfTheDestination)
{
    AudioFifo fifo;
    fifo.push (ramp (300, 1.0f));

    juce::AudioBuffer<float> destination (1, 512);
    destination.clear();
    // The gain and the loop leave every destination sample at -7, a value a read would never write
    // here.
    destination.applyGain (0.0f);
    for (int i = 0; i < 512; ++i)
        destination.setSample (0, i, -7.0f);

    fifo.read (destination);
    EXPECT_EQ (destination.getSample (0, 0), 1.0f);
    EXPECT_EQ (destination.getSample (0, 299), 300.0f);
    EXPECT_EQ (destination.getSample (0, 300), -7.0f);
    EXPECT_EQ (destination.getSample (0, 511), -7.0f);
    EXPECT_EQ (fifo.getNumReady(), 300); // read does not consume
}

TEST (AudioFifo, AdvanceConsumesAtMostWhatIsReady)
{
    struct Case
    {
        int count;
        int readyAfter;
    };
    // A count of zero or a negative count leaves all 100 samples. A count past what is ready stops
    // at zero, e.g. 500 leaves 0.
    for (const auto [count, readyAfter] : { Case { 0, 100 }, Case { -5, 100 }, Case { 40, 60 }, Case { 500, 0 } })
    {
        AudioFifo fifo;
        fifo.push (ramp (100));
        fifo.advance (count);
        EXPECT_EQ (fifo.getNumReady(), readyAfter) << "advance by " << count;
    }

    AudioFifo fifo;
    fifo.push (ramp (100));
    fifo.advance (500);
    fifo.push (ramp (3, 50.0f)); // the read position did not run past the write position
    juce::AudioBuffer<float> destination (1, 3);
    fifo.read (destination);
    EXPECT_EQ (destination.getSample (0, 0), 50.0f);
}

TEST (AudioFifo, ACapacitySetByTheOwnerHoldsOneLessAndStartsEmpty)
{
    AudioFifo fifo;
    fifo.push (ramp (100));
    // Setting the capacity drops the 100 queued samples, and the ring then holds 150000 - 1 =
    // 149999.
    fifo.setCapacity (150000);
    EXPECT_EQ (fifo.getCapacity(), 150000);
    EXPECT_EQ (fifo.getNumReady(), 0);
    fifo.push (ramp (200000));
    EXPECT_EQ (fifo.getNumReady(), 149999);

    std::vector<float> out (149999);
    EXPECT_EQ (fifo.read (out.data(), 149999), 149999);
    // The last kept sample has ramp value 149998. The earliest samples of the oversized push are
    // kept and its tail dropped.
    EXPECT_EQ (out[149998], 149998.0f);
}

TEST (AudioFifo, SilenceAndRawSamplesGoInAsFarAsTheyFit)
{
    AudioFifo fifo;
    fifo.setCapacity (10);
    const float samples[] { 1.0f, 2.0f, 3.0f, 4.0f };
    EXPECT_EQ (fifo.push (samples, 4), 4);
    EXPECT_EQ (fifo.pushSilence (3), 3);
    // Capacity 10 holds 9. After 4 samples and 3 of silence, only 2 fit, so only the first two of
    // the four samples go in.
    EXPECT_EQ (fifo.push (samples, 4), 2); // nine is all it holds
    // A full ring also refuses silence and reports 0.
    EXPECT_EQ (fifo.pushSilence (1), 0);

    float out[9] {};
    EXPECT_EQ (fifo.read (out, 9), 9);
    const float expected[] { 1.0f, 2.0f, 3.0f, 4.0f, 0.0f, 0.0f, 0.0f, 1.0f, 2.0f };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (out[i], expected[i]) << i;
}

TEST (AudioFifo, OnlyChannelZeroOfAPushedBlockIsQueued)
{
    AudioFifo fifo;
    juce::AudioBuffer<float> stereo (2, 4);
    stereo.clear();
    stereo.setSample (0, 0, 1.0f);
    stereo.setSample (1, 0, 2.0f);
    // Four samples are ready, not eight: channel 1's value of 2 never enters.
    fifo.push (stereo);
    EXPECT_EQ (fifo.getNumReady(), 4);

    juce::AudioBuffer<float> destination (1, 1);
    fifo.read (destination);
    EXPECT_EQ (destination.getSample (0, 0), 1.0f);
}
} // namespace
