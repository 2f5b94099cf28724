#pragma once

#include "tests/support/AllocationCounter.h"

#include <tensorflow/lite/core/api/profiler.h>
#include <tensorflow/lite/interpreter.h>
#include <tensorflow/lite/schema/schema_generated.h>

#include <string>
#include <vector>

namespace klov::test
{
/** What one Invoke allocated, on the calling thread and in the whole process, and which
    operators the calling thread's allocations happened in. */
struct InvokeAllocations
{
    std::size_t onCallingThread = 0;
    std::uint64_t inProcess = 0;     // the calling thread's and every worker thread's
    std::string allocatingOperators; // "CONCATENATION (node 7): 3, ..." or empty

    bool none() const noexcept { return onCallingThread == 0 && allocatingOperators.empty(); }
};

/** Runs Invoke twice: once counted as it is, then with a profiler that reads the calling thread's
    allocation count as each operator starts and ends. Needs AllocationCounter.cpp in the test
    binary. The interpreter is left with a profiler that does nothing. */
inline InvokeAllocations countInvokeAllocations (tflite::Interpreter& interpreter)
{
    class Profiler final : public tflite::Profiler
    {
    public:
        explicit Profiler (std::size_t numNodes)
            : counts (numNodes, 0)
        {
        }

        uint32_t BeginEvent (const char*, EventType type, int64_t node, int64_t) override
        {
            if (type != EventType::OPERATOR_INVOKE_EVENT || node < 0 ||
                static_cast<std::size_t> (node) >= counts.size())
                return 0;
            current = node;
            atStart = counter.getNumAllocations();
            return static_cast<uint32_t> (node) + 1;
        }

        void EndEvent (uint32_t handle) override
        {
            if (handle == 0 || static_cast<int64_t> (handle) - 1 != current)
                return;
            counts[static_cast<std::size_t> (current)] += counter.getNumAllocations() - atStart;
        }

        ScopedAllocationCounter counter;
        std::vector<std::size_t> counts;
        int64_t current = -1;
        std::size_t atStart = 0;
    };

    InvokeAllocations result;
    {
        const auto inProcessBefore = getNumAllocationsInProcess();
        ScopedAllocationCounter counter;
        interpreter.Invoke();
        result.onCallingThread = counter.getNumAllocations();
        result.inProcess = getNumAllocationsInProcess() - inProcessBefore;
    }

    // Once more with the profiler, to name the operators. TensorFlow Lite 2.14 keeps a dangling
    // pointer when a profiler is removed with SetProfiler (nullptr), so one that does nothing
    // and lives for good takes its place.
    class Idle final : public tflite::Profiler
    {
    public:
        uint32_t BeginEvent (const char*, EventType, int64_t, int64_t) override { return 0; }
        void EndEvent (uint32_t) override {}
    };
    static Idle idle;
    Profiler profiler (interpreter.nodes_size());
    interpreter.SetProfiler (&profiler);
    interpreter.Invoke();
    interpreter.SetProfiler (&idle);

    for (std::size_t node = 0; node < profiler.counts.size(); ++node)
    {
        if (profiler.counts[node] == 0)
            continue;
        const auto* registration = &interpreter.node_and_registration (static_cast<int> (node))->second;
        if (!result.allocatingOperators.empty())
            result.allocatingOperators += ", ";
        result.allocatingOperators +=
            std::string (
                tflite::EnumNameBuiltinOperator (static_cast<tflite::BuiltinOperator> (registration->builtin_code))) +
            " (node " + std::to_string (node) + "): " + std::to_string (profiler.counts[node]);
    }
    return result;
}
} // namespace klov::test
