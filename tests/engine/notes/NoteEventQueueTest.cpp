/*
 * Tests the fixed-size note event queue from outside. It holds one event fewer than its capacity
 * and hands events back oldest first. Peek reads the front without removing it, and order holds
 * while one thread pushes and another pops. Each test builds its own queue, so none depends on
 * another.
 */
#include "engine/notes/NoteEventQueue.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
TEST (NoteEventQueue, HoldsCapacityMinusOneAndRefusesTheNewest)
{
    NoteEventQueue queue;

    // Each event's number is its index, so the later pops can check both order and identity.
    for (int i = 0; i < NoteEventQueue::capacity - 1; ++i)
        ASSERT_TRUE (queue.push ({ NoteEvent::Kind::pitchWheel, i, 0.0f })) << i;

    // With capacity - 1 events stored the queue is full. Push returns false and the count is
    // unchanged, so the refused event is dropped rather than overwriting the oldest.
    EXPECT_FALSE (queue.push ({ NoteEvent::Kind::noteOn, 99999, 1.0f }));
    EXPECT_EQ (queue.getNumReady(), NoteEventQueue::capacity - 1);

    NoteEvent event;
    ASSERT_TRUE (queue.pop (event));
    EXPECT_EQ (event.number, 0); // the oldest first
    // One pop frees one slot, and the new event goes in behind the events still queued.
    EXPECT_TRUE (queue.push ({ NoteEvent::Kind::release, 7, 0.25f })); // one slot free again

    // Starts at 1 because event 0 was already popped above.
    for (int i = 1; i < NoteEventQueue::capacity - 1; ++i)
    {
        ASSERT_TRUE (queue.pop (event));
        ASSERT_EQ (event.number, i);
    }

    ASSERT_TRUE (queue.pop (event));
    EXPECT_EQ (event.kind, NoteEvent::Kind::release);
    EXPECT_EQ (event.value, 0.25f);
    // With every event taken, pop on the empty queue reports false.
    EXPECT_FALSE (queue.pop (event));
}

TEST (NoteEventQueue, PeekShowsTheOldestWithoutTakingIt)
{
    NoteEventQueue queue;
    NoteEvent event;
    EXPECT_FALSE (queue.peek (event));
    // The fourth field is the position, which lets peek and pop be told apart from the later
    // event.
    queue.push ({ NoteEvent::Kind::noteOn, 60, 0.5f, 1234 });
    queue.push ({ NoteEvent::Kind::noteOff, 60, 0.0f, 5678 });
    ASSERT_TRUE (queue.peek (event));
    EXPECT_EQ (event.position, 1234);
    // Peek left both events queued.
    EXPECT_EQ (queue.getNumReady(), 2);
    ASSERT_TRUE (queue.pop (event));
    EXPECT_EQ (event.position, 1234);
    ASSERT_TRUE (queue.peek (event));
    EXPECT_EQ (event.kind, NoteEvent::Kind::noteOff);
    EXPECT_EQ (event.position, 5678);
}

TEST (NoteEventQueue, ConcurrentProducerAndConsumerKeepEveryEventInOrder)
{
    // Many laps of the ring with both sides running: nothing lost, duplicated or reordered.
    constexpr int count = 200000;
    NoteEventQueue queue;

    // A refused push is retried after a yield, so each number from 0 to count - 1 goes in once and
    // in order, however often the ring is full.
    std::thread producer ([&queue]
                          {
                              for (int i = 0; i < count;)
                                  if (queue.push ({ NoteEvent::Kind::noteOn, i, static_cast<float> (i % 128) }))
                                      ++i;
                                  else
                                      std::this_thread::yield();
                          });

    int expected = 0;
    bool inOrder = true;
    NoteEvent event;

    while (expected < count)
    {
        if (queue.pop (event))
        {
            // The flag stays false after the first mismatch. The value is derived from the number,
            // so a mixed-up or half-copied event would also fail it.
            inOrder = inOrder && event.number == expected && event.value == static_cast<float> (expected % 128);
            ++expected;
        }
        else
        {
            std::this_thread::yield();
        }
    }

    producer.join();
    EXPECT_TRUE (inOrder);
    // Exactly count pushes and count pops, so nothing may remain.
    EXPECT_EQ (queue.getNumReady(), 0);
}
} // namespace
