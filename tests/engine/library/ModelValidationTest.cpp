// What a user sees when a model file in the user folder does not meet the timbre-model tensor
// contract: one warning box per file with the lines of the first failing stage, or nothing.
#include "engine/library/ModelLibrary.h"
#include "engine/models/PredictControlsModel.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/StandardErrorCapture.h"
#include "tests/support/TimbreModelFixture.h"

#include <gtest/gtest.h>
#include <tensorflow/lite/schema/schema_generated.h>

#include <functional>

namespace
{
using klov::test::FixtureTensor;
using klov::test::MessageBoxRecorder;
using klov::test::StandardErrorCapture;
using klov::test::TensorRole;
using klov::test::TimbreModelSpec;
using Bytes = std::vector<uint8_t>;

Bytes model (std::function<void (TimbreModelSpec&)> change)
{
    // Starts from a default spec and builds the model after the case's change to it.
    TimbreModelSpec spec;
    change (spec);
    return klov::test::makeTimbreModel (spec);
}

/** Rewrites a fixture model through TensorFlow Lite's own object API. */
Bytes rewritten (std::function<void (tflite::ModelT&)> change)
{
    const auto bytes = klov::test::makeTimbreModel();
    // Unpacks the fixture into TensorFlow Lite's mutable object tree, so a case can change fields
    // the fixture spec does not reach.
    auto unpacked = tflite::UnPackModel (bytes.data());
    change (*unpacked);
    flatbuffers::FlatBufferBuilder builder;
    // FinishModelBuffer finishes the buffer with the schema's file identifier, as a model file
    // carries it.
    tflite::FinishModelBuffer (builder, tflite::Model::Pack (builder, unpacked.get()));
    return Bytes (builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

/** Adds an operator whose custom code no resolver knows; it reads the first input. */
Bytes withCustomOperator (const std::string& name)
{
    return rewritten ([name] (tflite::ModelT& m) {
        auto code = std::make_unique<tflite::OperatorCodeT>();
        // Both the deprecated and the current code field say CUSTOM, so the operator reads as
        // custom whichever field is consulted, and its name is what no resolver knows.
        code->deprecated_builtin_code = tflite::BuiltinOperator_CUSTOM;
        code->builtin_code = tflite::BuiltinOperator_CUSTOM;
        code->custom_code = name;
        m.operator_codes.push_back (std::move (code));

        auto& graph = *m.subgraphs[0];
        auto tensor = std::make_unique<tflite::TensorT>();
        tensor->name = "custom_out";
        tensor->shape = { 1 };
        graph.tensors.push_back (std::move (tensor));

        auto op = std::make_unique<tflite::OperatorT>();
        op->opcode_index = static_cast<uint32_t> (m.operator_codes.size() - 1);
        // It reads the graph's first input and writes a new tensor that is no graph output, so the
        // input and output counts stay as the contract wants and only the operator can fail.
        op->inputs = { graph.inputs[0] };
        op->outputs = { static_cast<int32_t> (graph.tensors.size() - 1) };
        graph.operators.push_back (std::move (op));
    });
}

/** Asks for a version of ADD that no kernel provides. */
Bytes withAddVersion (int version)
{
    return rewritten ([version] (tflite::ModelT& m) {
        // Every ADD code gets the version, so each ADD operator asks for it.
        for (auto& code : m.operator_codes)
            if (code->builtin_code == tflite::BuiltinOperator_ADD)
                code->version = version;
    });
}

Bytes textOf (const std::string& text)
{
    // Raw bytes of the text, with no model structure at all.
    return Bytes (text.begin(), text.end());
}

struct ValidationCase
{
    // Shown by PrintTo when a case fails.
    const char* description;
    std::function<Bytes()> makeFile;
    std::vector<const char*> lines; // empty: the model is valid
};

// Stages run in order: file, operators, allocation, then tensor counts, names and sizes; only the
// first stage that fails gives lines.
const ValidationCase cases[] {
    { "the contract in the built-in files' order", [] { return klov::test::makeTimbreModel(); }, {} },
    { "the contract in another tensor order", [] { return klov::test::makeTimbreModel (klov::test::reversedTensorOrder()); }, {} },
    { "state as 512 integers: element types are not compared",
      [] {
          return model ([] (auto& s) {
              s.inputs[0].type = tflite::TensorType_INT32;
              s.outputs[1].type = tflite::TensorType_INT32;
          });
      },
      {} },
    { "a text file", [] { return textOf ("this is not a model\n"); }, { "Invalid .tflite file.\n" } },
    { "no bytes", [] { return Bytes(); }, { "Invalid .tflite file.\n" } },
    { "a model cut in half",
      [] {
          auto bytes = klov::test::makeTimbreModel();
          bytes.resize (bytes.size() / 2);
          return bytes;
      },
      { "Invalid .tflite file.\n" } },
    { "another file identifier",
      [] {
          auto bytes = klov::test::makeTimbreModel();
          // Bytes 4 to 7 of a FlatBuffer hold its file identifier, after the 4-byte root offset.
          std::memcpy (bytes.data() + 4, "TFL2", 4);
          return bytes;
      },
      { "Invalid .tflite file.\n" } },
    { "an operator the builtin resolver lacks", [] { return model ([] (auto& s) { s.withUnsupportedOperator = true; }); },
      { "Unsupported operation: CONCAT_EMBEDDINGS (version 1)\n" } },
    { "an operator version no kernel provides", [] { return withAddVersion (99); },
      { "Unsupported operation: ADD (version 99)\n" } },
    { "an operator code from a newer schema",
      [] {
          return rewritten ([] (tflite::ModelT& m) {
              for (auto& code : m.operator_codes)
                  if (code->builtin_code == tflite::BuiltinOperator_ADD)
                      code->builtin_code = static_cast<tflite::BuiltinOperator> (250);
          });
      },
      { "Unsupported operation: code 250 (version 1)\n" } },
    { "a custom operator nobody registered", [] { return withCustomOperator ("KlovNoSuchOp"); },
      { "Unsupported custom operation: KlovNoSuchOp\n" } },
    { "tensors that cannot be allocated, as loading would allocate them",
      [] { return model ([] (auto& s) { s.failsToAllocate = true; }); }, { "Failed to allocate the model's tensors.\n" } },
    { "an input list entry that names no tensor",
      [] { return rewritten ([] (tflite::ModelT& m) { m.subgraphs[0]->inputs[1] = -1; }); },
      { "Invalid input tensor name \n" } },
    { "two inputs and five outputs: both counts, names and sizes not looked at",
      [] {
          return model ([] (auto& s) {
              // Two inputs and, with the extra output, five outputs; the count stage reports both
              // counts and stops before the wrong name and sizes.
              s.inputs = { { TensorRole::F0, "wrong:0", 3 }, { TensorRole::Power, "call_pw_scaled:0", 1 } };
              s.outputs.push_back ({ TensorRole::Noise, "extra:0", 7 });
          });
      },
      { "Invalid number of input tensors: 2\n", "Invalid number of output tensors: 5\n" } },
    { "only the output count wrong", [] { return model ([] (auto& s) { s.outputs.pop_back(); }); },
      { "Invalid number of output tensors: 3\n" } },
    { "an input name outside the contract, with a wrong size too",
      [] { return model ([] (auto& s) { s.inputs[0] = { TensorRole::State, "call_state:1", 256 }; }); },
      { "Invalid input tensor name call_state:1\n" } },
    { "one contract name twice: only the second is named, the missing one is not",
      [] {
          return model ([] (auto& s) {
              // Two inputs named call_state:0 and none named call_pw_scaled:0; the name check
              // reports the repeat only.
              s.inputs = { { TensorRole::State, "call_state:0", 512 }, { TensorRole::State, "call_state:0", 512 },
                           { TensorRole::F0, "call_f0_scaled:0", 1 } };
          });
      },
      { "Invalid input tensor name call_state:0\n" } },
    { "names that differ only in letter case, inputs before outputs",
      [] {
          return model ([] (auto& s) {
              s.inputs[1].name = "CALL_F0_SCALED:0";
              s.inputs[2].name = "Call_Pw_Scaled:0";
              s.outputs[3].name = "statefulpartitionedcall:2";
          });
      },
      { "Invalid input tensor name CALL_F0_SCALED:0\n", "Invalid input tensor name Call_Pw_Scaled:0\n",
        "Invalid output tensor name statefulpartitionedcall:2\n" } },
    { "a 256-value state", [] { return model ([] (auto& s) { s.inputs[0].size = 256; }); },
      { "Invalid tensor size 256 for call_state:0\n" } },
    { "two size errors, in the model's output order",
      [] {
          // Size errors are listed in the model's output order, not the order in which the spec
          // was changed.
          return model ([] (auto& s) {
              s.outputs[0].size = 64; // StatefulPartitionedCall:1
              s.outputs[3].size = 33; // StatefulPartitionedCall:2
          });
      },
      { "Invalid tensor size 64 for StatefulPartitionedCall:1\n", "Invalid tensor size 33 for StatefulPartitionedCall:2\n" } },
    { "sizes of inputs before outputs",
      [] {
          // Input sizes are checked before output sizes, whatever order the spec changes them in.
          return model ([] (auto& s) {
              s.outputs[2].size = 2; // StatefulPartitionedCall:0
              s.inputs[2].size = 4;  // call_pw_scaled:0
          });
      },
      { "Invalid tensor size 4 for call_pw_scaled:0\n", "Invalid tensor size 2 for StatefulPartitionedCall:0\n" } },
};

// Names a failing case by its description.
void PrintTo (const ValidationCase& c, std::ostream* os)
{
    *os << c.description;
}

class ModelValidationCases : public ::testing::TestWithParam<ValidationCase>
{
};

TEST_P (ModelValidationCases, ShowsOneBoxWithTheLinesOfTheFirstFailingStage)
{
    const auto& c = GetParam();
    const auto bytes = c.makeFile();
    MessageBoxRecorder boxes;

    // The entry's name is what the box title shows.
    const bool valid = ModelLibrary::validateModel (ModelEntry ("Odd Model", "t", bytes.data(), bytes.size()));

    if (c.lines.empty())
    {
        EXPECT_TRUE (valid);
        EXPECT_TRUE (boxes.boxes.empty());
        return;
    }

    EXPECT_FALSE (valid);
    // Exactly one box, however many lines the failing stage gives.
    ASSERT_EQ (boxes.boxes.size(), 1u);
    juce::String message;
    // The expected message is the lines joined with nothing between, each ending in its own
    // newline.
    for (const auto* line : c.lines)
        message += line;
    EXPECT_EQ (boxes.boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (boxes.boxes[0].title, "KLOV - Error loading model: Odd Model");
    EXPECT_EQ (boxes.boxes[0].message, message);
}

TEST_P (ModelValidationCases, RejectsWhatLoadingCannotRunAndOffersOnlyWhatLoads)
{
    // Validation builds its interpreter as loading does: a model is refused for its file, its
    // operators or its tensors exactly when the timbre model built from it would be inert.
    const auto& c = GetParam();
    const auto bytes = c.makeFile();
    const ModelEntry entry ("Odd Model", "t", bytes.data(), bytes.size());
    MessageBoxRecorder boxes;
    StandardErrorCapture reporter; // TensorFlow Lite's own messages; not looked at

    const bool valid = ModelLibrary::validateModel (entry);
    // Built from the same entry, as the editor would load it.
    const klov::PredictControlsModel loaded (entry);

    const juce::String first = c.lines.empty() ? "" : c.lines.front();
    // File, operator and allocation failures leave no interpreter to run; count, name and size
    // failures still leave a model that loads.
    const bool cannotRun = first == "Invalid .tflite file.\n" || first.startsWith ("Unsupported ")
                           || first.startsWith ("Failed to allocate ");
    // So loading works exactly when the first expected line, if any, is not of those three kinds.
    EXPECT_EQ (loaded.isValid(), ! cannotRun);
    // Anything validation accepts must also load.
    if (valid)
    {
        EXPECT_TRUE (loaded.isValid());
    }
}

INSTANTIATE_TEST_SUITE_P (Contract, ModelValidationCases, ::testing::ValuesIn (cases),
                          [] (const auto& testInfo) { return "case" + std::to_string (testInfo.index); });

TEST (ModelValidation, ErrorBoxJoinsTheLinesWithNothingBetween)
{
    MessageBoxRecorder boxes;
    // Each call shows one box; an empty name and an empty list of lines still give a box.
    ModelLibrary::showModelLoadError ("Name with spaces", { "first\n", "second\n" });
    ModelLibrary::showModelLoadError ("", {});
    ASSERT_EQ (boxes.boxes.size(), 2u);
    EXPECT_EQ (boxes.boxes[0].title, "KLOV - Error loading model: Name with spaces");
    EXPECT_EQ (boxes.boxes[0].message, "first\nsecond\n");
    EXPECT_EQ (boxes.boxes[1].title, "KLOV - Error loading model: ");
    EXPECT_EQ (boxes.boxes[1].message, "");
}
} // namespace
