// The model writer's files must load and run in TensorFlow Lite exactly as described, and their
// archives must read back with JUCE's zip reader over the whole file.
#include "tools/modelwriter/MetadataArchive.h"
#include "tools/modelwriter/ModelWriter.h"

#include "tests/support/LoadedModel.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
using namespace klov::modelwriter;

using klov::test::LoadedModel;

// y = 2x + 1, with the inputs listed in the opposite order of their creation.
std::vector<uint8_t> affineModel()
{
    // The tensors are created in the order unused, then x. Because setInputs lists x first, input
    // 0 must be x, which shows that setInputs, not creation order, decides the inputs.
    ModelWriter writer;
    const int unused = writer.addTensor ("unused:0", { 1 });
    const int x = writer.addTensor ("x:0", { 3 });
    const float two[] { 2.0f, 2.0f, 2.0f };
    const float one[] { 1.0f };
    // Each constant's data matches its shape, 3 floats and 1 float. ADD broadcasts the one-element
    // offset over the three products.
    const int scale = writer.addConstant ("scale", { 3 }, two);
    const int offset = writer.addConstant ("offset", { 1 }, one);
    const int scaled = writer.addTensor ("scaled", { 3 });
    const int y = writer.addTensor ("y:0", { 3 });
    writer.addOperator (tflite::BuiltinOperator_MUL, { x, scale }, { scaled }, options::mul());
    writer.addOperator (tflite::BuiltinOperator_ADD, { scaled, offset }, { y }, options::add());
    writer.setInputs ({ x, unused });
    writer.setOutputs ({ y });
    return writer.finish();
}

TEST (ModelWriter, WrittenModelVerifiesRunsAndKeepsNamesAndOrder)
{
    const auto bytes = affineModel();
    ASSERT_GE (bytes.size(), 8u);
    // A FlatBuffer starts with a four-byte root offset, followed by the file identifier, which is
    // TFL3 in TensorFlow Lite models.
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes.data()) + 4, 4), "TFL3");

    LoadedModel loaded (bytes);
    ASSERT_TRUE (loaded.isValid());
    auto& interpreter = loaded.get();
    ASSERT_EQ (interpreter.inputs().size(), 2u);
    EXPECT_STREQ (interpreter.input_tensor (0)->name, "x:0");
    EXPECT_STREQ (interpreter.input_tensor (1)->name, "unused:0");
    // Three floats at 4 bytes each.
    EXPECT_EQ (interpreter.input_tensor (0)->bytes, 12u);

    float* x = interpreter.typed_input_tensor<float> (0);
    x[0] = 0.0f;
    x[1] = 1.5f;
    x[2] = -4.0f;
    ASSERT_EQ (interpreter.Invoke(), kTfLiteOk);
    const float* y = interpreter.typed_output_tensor<float> (0);
    // 2x + 1 maps 0, 1.5 and −4 to 1, 4 and −7. All three are exact in single precision, so exact
    // equality holds.
    EXPECT_EQ (y[0], 1.0f);
    EXPECT_EQ (y[1], 4.0f);
    EXPECT_EQ (y[2], -7.0f);
}

TEST (ModelWriter, SameDescriptionGivesSameBytes)
{
    // The writer must be deterministic: two builds of one description compare equal byte for byte.
    EXPECT_EQ (affineModel(), affineModel());
}

TEST (ModelWriter, FullyConnectedReshapedToOneDimension)
{
    ModelWriter writer;
    const int x = writer.addTensor ("x", { 1, 2 });
    const float weights[] { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f }; // 3 outputs × 2 inputs
    const float bias[] { 0.5f, 0.0f, -0.5f };
    const int w = writer.addConstant ("w", { 3, 2 }, weights);
    const int b = writer.addConstant ("b", { 3 }, bias);
    const int hidden = writer.addTensor ("hidden", { 1, 3 });
    const int y = writer.addTensor ("y", { 3 });
    const int32_t shape[] { 3 };
    const int shapeTensor = writer.addConstantInt32 ("shape", { 1 }, shape);
    // FULLY_CONNECTED produces a {1, 3} result. RESHAPE with the constant shape {3} drops the
    // leading 1, which the check that out->dims->size is 1 confirms.
    writer.addOperator (tflite::BuiltinOperator_FULLY_CONNECTED, { x, w, b }, { hidden }, options::fullyConnected());
    writer.addOperator (tflite::BuiltinOperator_RESHAPE, { hidden, shapeTensor }, { y }, options::reshape ({ 3 }));
    writer.setInputs ({ x });
    writer.setOutputs ({ y });

    LoadedModel loaded (writer.finish());
    ASSERT_TRUE (loaded.isValid());
    float* input = loaded.get().typed_input_tensor<float> (0);
    input[0] = 1.0f;
    input[1] = -1.0f;
    ASSERT_EQ (loaded.get().Invoke(), kTfLiteOk);
    const auto* out = loaded.get().output_tensor (0);
    ASSERT_EQ (out->dims->size, 1);
    // Row by row with x = (1, −1): 1 − 2 + 0.5 = −0.5, then 3 − 4 + 0 = −1, then 5 − 6 − 0.5 =
    // −1.5.
    EXPECT_EQ (out->data.f[0], -0.5f);
    EXPECT_EQ (out->data.f[1], -1.0f);
    EXPECT_EQ (out->data.f[2], -1.5f);
}

TEST (ModelWriter, OperatorCodesFrom127OnLoad)
{
    // This uses an operator whose code is above 127. If the model loads and the running sum of
    // four ones ends at 4, the interpreter resolved the right operator.
    ModelWriter writer;
    const int x = writer.addTensor ("x", { 4 });
    const int32_t axis[] { 0 };
    // The axis is a scalar: an empty shape holding one int32 value.
    const int axisTensor = writer.addConstantInt32 ("axis", {}, axis);
    const int y = writer.addTensor ("y", { 4 });
    writer.addOperator (tflite::BuiltinOperator_CUMSUM, { x, axisTensor }, { y }); // code 128
    writer.setInputs ({ x });
    writer.setOutputs ({ y });

    LoadedModel loaded (writer.finish());
    ASSERT_TRUE (loaded.isValid());
    float* input = loaded.get().typed_input_tensor<float> (0);
    for (int i = 0; i < 4; ++i)
        input[i] = 1.0f;
    ASSERT_EQ (loaded.get().Invoke(), kTfLiteOk);
    EXPECT_EQ (loaded.get().typed_output_tensor<float> (0)[3], 4.0f);
}

TEST (ModelWriter, IntegerTensorsKeepTheirType)
{
    ModelWriter writer;
    // 512 int32 values take 512 × 4 = 2048 bytes. The type check shows that the type argument
    // reaches the file instead of the float used when no type is given.
    const int x = writer.addTensor ("x", { 512 }, tflite::TensorType_INT32);
    const int y = writer.addTensor ("y", { 512 }, tflite::TensorType_INT32);
    writer.addOperator (tflite::BuiltinOperator_ABS, { x }, { y });
    writer.setInputs ({ x });
    writer.setOutputs ({ y });
    LoadedModel loaded (writer.finish());
    ASSERT_TRUE (loaded.isValid());
    EXPECT_EQ (loaded.get().input_tensor (0)->type, kTfLiteInt32);
    EXPECT_EQ (loaded.get().input_tensor (0)->bytes, 2048u);
}

TEST (ModelWriter, ConstantWhoseDataDoesNotMatchItsShapeIsRefused)
{
    ModelWriter writer;
    const float two[] { 1.0f, 2.0f };
    // Two floats for a three-element shape are refused as soon as the constant is added. Indices 5
    // and 6 name no tensor of this writer, so the operator is refused too.
    EXPECT_THROW (writer.addConstant ("c", { 3 }, two), std::invalid_argument);
    EXPECT_THROW (writer.addOperator (tflite::BuiltinOperator_ABS, { 5 }, { 6 }), std::out_of_range);
}

// ---- Archive -------------------------------------------------------------------------------

juce::String readEntry (const std::vector<uint8_t>& file, const juce::String& name)
{
    // With false, the stream reads the vector without copying it, so file must outlive zip. The
    // true passed to getEntry makes the name lookup ignore case.
    juce::MemoryInputStream stream (file.data(), file.size(), false);
    juce::ZipFile zip (stream);
    const auto* entry = zip.getEntry (name, true);
    // The sentinel strings keep a missing or unreadable entry distinct from one whose content is
    // merely empty.
    if (entry == nullptr)
        return "<missing>";
    std::unique_ptr<juce::InputStream> content (zip.createStreamForEntry (*entry));
    return content != nullptr ? content->readEntireStreamAsString() : "<unreadable>";
}

TEST (MetadataArchive, AppendedArchiveReadsBackFromTheWholeFile)
{
    auto file = affineModel();
    const auto modelSize = file.size();
    appendMetadata (file, R"({"export_time": "2024-01-01 00:00:00.000001"})");

    EXPECT_EQ (readEntry (file, "metadata.json"), R"({"export_time": "2024-01-01 00:00:00.000001"})");
    // The end record without comment closes the file; its directory offset counts from byte 0.
    const uint8_t* end = file.data() + file.size() - 22;
    // A zip end-of-central-directory record with no comment is 22 bytes long. Its first four bytes
    // are the record's signature, and bytes 16 to 19 hold the little-endian offset of the central
    // directory.
    EXPECT_EQ (end[0], 0x50);
    EXPECT_EQ (end[1], 0x4b);
    EXPECT_EQ (end[2], 5);
    EXPECT_EQ (end[3], 6);
    // The top byte is widened to uint32 before the 24-bit shift, so a byte of 0x80 or more cannot
    // overflow an int.
    const uint32_t directoryOffset = end[16] | end[17] << 8 | end[18] << 16 | static_cast<uint32_t> (end[19]) << 24;
    EXPECT_GT (directoryOffset, modelSize);

    // TensorFlow Lite ignores what follows the model.
    EXPECT_TRUE (LoadedModel (file).isValid());
}

TEST (MetadataArchive, OffsetsFromTheArchiveStartAreNotFoundInTheWholeFile)
{
    auto file = affineModel();
    appendArchive (file, { { "metadata.json", "{}" } }, { .offsetsFromFileStart = false });
    // When the archive follows a model, offsets counted from the archive's own start point back
    // into the model bytes, so the reader finds no entry.
    EXPECT_EQ (readEntry (file, "metadata.json"), "<missing>");

    std::vector<uint8_t> alone;
    // With nothing before the archive, its start is byte 0, so both offset conventions give the
    // same positions.
    appendArchive (alone, { { "metadata.json", "{}" } }, { .offsetsFromFileStart = false });
    EXPECT_EQ (readEntry (alone, "metadata.json"), "{}"); // the same archive on its own is fine
}

TEST (MetadataArchive, SeveralEntriesAndCrc)
{
    EXPECT_EQ (crc32 ("123456789", 9), 0xcbf43926u); // the standard check value
    std::vector<uint8_t> file;
    // Reading back two entries checks that each entry's records are located correctly, not only
    // the first. The upper-case name is still found because the lookup ignores case.
    appendArchive (file, { { "a.txt", "first" }, { "METADATA.JSON", "second" } });
    EXPECT_EQ (readEntry (file, "a.txt"), "first");
    EXPECT_EQ (readEntry (file, "METADATA.JSON"), "second");
}
} // namespace
