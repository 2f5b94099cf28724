// The WAV reader on files written here byte by byte: the formats fluidsynth writes, a chunk it
// must skip, and channels averaged to mono.
#include "tools/modelmaker/WavReader.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstring>
#include <fstream>

namespace
{
using namespace klov::tools;

// Appends the low `bytes` bytes of value, least significant first. For example, put (out, 0x4000,
// 2) appends 0x00, 0x40.
void put (std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back (static_cast<uint8_t> (value >> (8 * i)));
}

// Builds RIFF/WAVE with a 16-byte fmt chunk at 16000 Hz, then a PEAK chunk, then the data chunk.
// Format 1 is integer PCM and 3 is IEEE float.
std::vector<uint8_t> wav (int format, int channels, int bits, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
    put (out, 0, 4); // sizes inside RIFF are not relied on
    out.insert (out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put (out, 16, 4);
    put (out, static_cast<uint32_t> (format), 2);
    put (out, static_cast<uint32_t> (channels), 2);
    put (out, 16000, 4);
    // Byte rate and block align follow from channels and bits. Stereo 32-bit gives 16000 × 2 × 4 =
    // 128000 bytes per second and 8 bytes per frame.
    put (out, static_cast<uint32_t> (16000 * channels * bits / 8), 4);
    put (out, static_cast<uint32_t> (channels * bits / 8), 2);
    put (out, static_cast<uint32_t> (bits), 2);
    out.insert (out.end(), {'P', 'E', 'A', 'K'}); // a chunk to skip, of odd size with its pad byte
    put (out, 3, 4);
    // Three payload bytes and one pad byte. A reader that skips only the declared 3 bytes lands
    // one byte short of the data chunk.
    out.insert (out.end(), {1, 2, 3, 0});
    out.insert (out.end(), {'d', 'a', 't', 'a'});
    put (out, static_cast<uint32_t> (data.size()), 4);
    out.insert (out.end(), data.begin(), data.end());
    return out;
}

// readWavAsMono takes a path, so the bytes go through a temporary file. The inner scope closes the
// stream so everything is flushed before the read.
MonoAudio readBack (const std::vector<uint8_t>& bytes)
{
    const auto file = juce::File::createTempFile (".wav");
    {
        std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary);
        out.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
    }
    MonoAudio audio;
    std::string error;
    EXPECT_TRUE (readWavAsMono (file.getFullPathName().toStdString(), audio, error)) << error;
    // The file is deleted even when reading failed, because EXPECT_TRUE does not return early.
    file.deleteFile();
    return audio;
}

TEST (WavReader, AveragesStereoFloatSamples)
{
    std::vector<uint8_t> data;
    // Two stereo frames, (0.5, -0.25) and (1, 1), which average to 0.125 and 1.0, both exact in
    // binary.
    for (float value : {0.5f, -0.25f, 1.0f, 1.0f})
    {
        uint32_t bits;
        // memcpy takes the float's IEEE bit pattern so put() can write it as an integer.
        std::memcpy (&bits, &value, 4);
        put (data, bits, 4);
    }
    const auto audio = readBack (wav (3, 2, 32, data));
    EXPECT_EQ (audio.sampleRate, 16000.0);
    ASSERT_EQ (audio.samples.size(), 2u);
    EXPECT_EQ (audio.samples[0], 0.125);
    EXPECT_EQ (audio.samples[1], 1.0);
}

TEST (WavReader, ReadsSixteenBitIntegers)
{
    std::vector<uint8_t> data;
    put (data, 0x4000, 2); // 16384 / 32768
    put (data, 0x8000, 2); // -32768
    // Mono 16-bit integer PCM: a sample read as signed and divided by 32768 turns 0x8000 into
    // exactly -1.
    const auto audio = readBack (wav (1, 1, 16, data));
    ASSERT_EQ (audio.samples.size(), 2u);
    EXPECT_EQ (audio.samples[0], 0.5);
    EXPECT_EQ (audio.samples[1], -1.0);
}

TEST (WavReader, RefusesWhatItCannotRead)
{
    MonoAudio audio;
    std::string error;
    // A path that does not exist must fail and leave a message in error.
    EXPECT_FALSE (readWavAsMono ("/nonexistent/file.wav", audio, error));
    EXPECT_FALSE (error.empty());

    const auto file = juce::File::createTempFile (".wav");
    // Plain text with no RIFF header. Only the failure is checked here, not the message.
    file.replaceWithText ("not a wav file at all");
    EXPECT_FALSE (readWavAsMono (file.getFullPathName().toStdString(), audio, error));
    file.deleteFile();
}
} // namespace
