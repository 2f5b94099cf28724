// Building a TensorFlow Lite interpreter as the model wrappers load and validation checks: over
// fixture models that build, that lack an operator, and whose tensors cannot be allocated.
#include "engine/models/InterpreterBuild.h"

#include "tests/support/StandardErrorCapture.h"
#include "tests/support/TimbreModelFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using klov::InterpreterBuild;
using namespace klov::test;
using Bytes = std::vector<uint8_t>;

// Returns fixture bytes built from a default spec after the given function changes it; a lambda
// with no captures converts to the function pointer taken here.
Bytes fixture (void (*change) (TimbreModelSpec&))
{
    TimbreModelSpec spec;
    change (spec);
    return makeTimbreModel (spec);
}

// Counts the execution-plan nodes whose node records a delegate. The tests below read zero before
// allocation and a positive count after it, which is how they see the default delegate take
// operators.
int delegatedNodes (const tflite::Interpreter& interpreter)
{
    int count = 0;
    for (const int index : interpreter.execution_plan())
        if (const auto* entry = interpreter.node_and_registration (index); entry != nullptr && entry->first.delegate)
            ++count;
    return count;
}

// Looks through the inputs for a tensor with exactly this name and returns its byte size, or 0
// when no input matches, so an absent name fails the comparison.
size_t bytesOf (const tflite::Interpreter& interpreter, const char* name)
{
    for (const int index : interpreter.inputs())
        if (std::strcmp (interpreter.tensor (index)->name, name) == 0)
            return interpreter.tensor (index)->bytes;
    return 0;
}

TEST (InterpreterBuild, VerifiesTheBytesBeforeBuildingAModel)
{
    const auto model = makeTimbreModel();
    EXPECT_NE (klov::buildVerifiedModel (model.data(), model.size()), nullptr);

    auto otherIdentifier = model;
    // Overwrites bytes 4 to 7, where a FlatBuffer keeps its file identifier, so this copy differs
    // from a verifying model only there.
    std::memcpy (otherIdentifier.data() + 4, "TFL2", 4);
    const std::string text = "this is not a model\n";

    StandardErrorCapture reporter; // TensorFlow Lite says why on standard error; not looked at
    // Each of these must be rejected: null with no size, a real model with size 0, half a model,
    // the wrong identifier and plain text.
    EXPECT_EQ (klov::buildVerifiedModel (nullptr, 0), nullptr);
    EXPECT_EQ (klov::buildVerifiedModel (model.data(), 0), nullptr);
    EXPECT_EQ (klov::buildVerifiedModel (model.data(), model.size() / 2), nullptr);
    EXPECT_EQ (klov::buildVerifiedModel (otherIdentifier.data(), otherIdentifier.size()), nullptr);
    EXPECT_EQ (klov::buildVerifiedModel (text.data(), text.size()), nullptr);
}

TEST (InterpreterBuild, BuildsWithTheThreadCountAndAllocatesOnRequest)
{
    const auto bytes = makeTimbreModel();
    const auto model = klov::buildVerifiedModel (bytes.data(), bytes.size());
    ASSERT_NE (model, nullptr);

    // Each thread count must arrive unchanged in the first subgraph's recommended_num_threads.
    for (const int threads : { 1, 4 })
    {
        SCOPED_TRACE (threads);
        InterpreterBuild build (*model, threads);
        ASSERT_TRUE (build.isBuilt());
        EXPECT_EQ (build.get().subgraph (0)->context()->recommended_num_threads, threads);
        EXPECT_EQ (build.get().inputs().size(), 3u);
        EXPECT_EQ (build.get().outputs().size(), 4u);
        // 512 floats, so 2048 bytes.
        EXPECT_EQ (bytesOf (build.get(), "call_state:0"), 512 * sizeof (float)); // as the file declares

        // TensorFlow Lite's default delegate takes its operators when the tensors are allocated.
        EXPECT_EQ (delegatedNodes (build.get()), 0);
        ASSERT_TRUE (build.allocateTensors());
        EXPECT_GT (delegatedNodes (build.get()), 0);
        EXPECT_EQ (build.get().Invoke(), kTfLiteOk);

        // Once release hands the interpreter out, the build holds none: isBuilt turns false and
        // allocateTensors refuses instead of allocating.
        const auto released = build.release();
        EXPECT_NE (released, nullptr);
        EXPECT_FALSE (build.isBuilt());
        EXPECT_FALSE (build.allocateTensors());
    }
}

TEST (InterpreterBuild, TellsWhichStepFailed)
{
    struct Case
    {
        const char* description;
        Bytes file;
        bool built;
    };
    // The built flag shows which step failed. An operator missing from the resolver stops the
    // build itself, while one that cannot be prepared builds and then fails at allocation. In both
    // cases the one-step builder must return null.
    const Case cases[] {
        { "an operator the builtin set lacks", fixture ([] (auto& s) { s.withUnsupportedOperator = true; }), false },
        { "an operator that cannot be prepared", fixture ([] (auto& s) { s.failsToAllocate = true; }), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        const auto model = klov::buildVerifiedModel (c.file.data(), c.file.size());
        ASSERT_NE (model, nullptr);

        StandardErrorCapture reporter;
        InterpreterBuild build (*model, 1);
        EXPECT_EQ (build.isBuilt(), c.built);
        EXPECT_FALSE (build.allocateTensors());
        EXPECT_EQ (klov::buildAllocatedInterpreter (*model, 1), nullptr);
    }
}

TEST (InterpreterBuild, OffersTheOperatorsItBuildsWith)
{
    const auto bytes = makeTimbreModel();
    const auto model = klov::buildVerifiedModel (bytes.data(), bytes.size());
    InterpreterBuild build (*model, 1);
    // The resolver answers for ADD and FULLY_CONNECTED at version 1 but not for CONCAT_EMBEDDINGS
    // or an unknown custom name, so it does not hold every builtin.
    EXPECT_NE (build.getOperators().FindOp (tflite::BuiltinOperator_ADD, 1), nullptr);
    EXPECT_NE (build.getOperators().FindOp (tflite::BuiltinOperator_FULLY_CONNECTED, 1), nullptr);
    EXPECT_EQ (build.getOperators().FindOp (tflite::BuiltinOperator_CONCAT_EMBEDDINGS, 1), nullptr);
    EXPECT_EQ (build.getOperators().FindOp ("KlovNoSuchOp", 1), nullptr);
}

TEST (InterpreterBuild, BuildsAnAllocatedInterpreterInOneStep)
{
    const auto bytes = makeTimbreModel();
    const auto model = klov::buildVerifiedModel (bytes.data(), bytes.size());
    // A single call builds, delegates and allocates, so every input already has memory and Invoke
    // works with no further step.
    const auto interpreter = klov::buildAllocatedInterpreter (*model, 1);
    ASSERT_NE (interpreter, nullptr);
    EXPECT_GT (delegatedNodes (*interpreter), 0);
    for (const int index : interpreter->inputs())
        EXPECT_NE (interpreter->tensor (index)->data.raw, nullptr);
    EXPECT_EQ (interpreter->Invoke(), kTfLiteOk);
}
} // namespace
