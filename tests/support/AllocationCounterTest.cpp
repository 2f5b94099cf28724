// The allocation counter must see what real-time code could do wrong, or every "allocates
// nothing" test that relies on it proves nothing.
#include "tests/support/AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace
{
// Lets a block escape, so the compiler cannot drop an allocation nobody reads from.
void keep (const void* block)
{
    asm volatile ("" : : "g"(block) : "memory");
}

class AllocationCounterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! klov::test::ScopedAllocationCounter::isAvailable())
            GTEST_SKIP() << "allocation counting is not compiled into sanitizer builds";
    }
};

TEST_F (AllocationCounterTest, CountsOperatorNewAndTheCAllocatorBeneathJuceContainers)
{
    struct Case
    {
        const char* what;
        std::function<void()> allocate;
    };

    const Case cases[] = {
        { "operator new", [] { auto owned = std::make_unique<int> (3); keep (owned.get()); } },
        { "std::vector", [] { std::vector<float> vector (100); keep (vector.data()); } },
        { "operator new[] aligned", [] { auto* block = new (std::align_val_t (64)) float[16]; keep (block);
                                           ::operator delete[] (block, std::align_val_t (64)); } },
        // JUCE's HeapBlock works on malloc, calloc and realloc, not operator new.
        { "juce::AudioBuffer", [] { juce::AudioBuffer<float> buffer (2, 256); keep (buffer.getReadPointer (0)); } },
        { "juce::MemoryBlock", [] { juce::MemoryBlock block (64, true); keep (block.getData()); } },
        { "juce::Array growth", [] { juce::Array<int> array; array.add (1); array.resize (1000); keep (array.data()); } },
    };

    for (const auto& c : cases)
    {
        klov::test::ScopedAllocationCounter counter;
        c.allocate();
        const auto allocations = counter.getNumAllocations();
        const auto deallocations = counter.getNumDeallocations();
        EXPECT_GE (allocations, 1u) << c.what;
        EXPECT_GE (deallocations, 1u) << c.what;
    }
}

TEST_F (AllocationCounterTest, CountsOnlyTheCallingThreadAndNests)
{
    klov::test::ScopedAllocationCounter outer;

    std::thread other ([] { std::vector<int> elsewhere (1000); });
    other.join();
    const auto afterThread = outer.getNumAllocations(); // std::thread's own state is allocated here

    {
        klov::test::ScopedAllocationCounter inner;
        std::vector<int> here (10);
        keep (here.data());
        const auto counted = inner.getNumAllocations();
        EXPECT_EQ (counted, 1u);
    }

    EXPECT_EQ (outer.getNumAllocations(), afterThread + 1);
}

TEST_F (AllocationCounterTest, TheProcessCountSeesOtherThreads)
{
    klov::test::ScopedAllocationCounter here;
    const auto before = klov::test::getNumAllocationsInProcess();
    std::thread other ([] { std::vector<int> elsewhere (1000); keep (elsewhere.data()); });
    other.join();
    const auto inProcess = klov::test::getNumAllocationsInProcess() - before;
    EXPECT_GE (inProcess, here.getNumAllocations() + 1); // the thread's vector, on top of what this thread made
}
} // namespace
