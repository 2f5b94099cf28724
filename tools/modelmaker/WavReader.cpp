/*
 * Loads a RIFF WAV file whole into memory, walks its chunks to find the format fields and the
 * sample data, and turns each frame into one double by averaging its channels. Only 32-bit float
 * and 16-bit integer samples pass. Any other format, or a file without a data chunk, ends in false
 * with a message.
 */
#include "tools/modelmaker/WavReader.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace klov::tools
{
namespace
{
// Builds the value from numBytes bytes stored least significant first, starting at the last byte
// and shifting each earlier one in below it: bytes 0x10 0x02 give 0x0210, which is 528.
uint32_t readLittleEndian (const uint8_t* p, int numBytes)
{
    uint32_t value = 0;
    for (int i = numBytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}
} // namespace

bool readWavAsMono (const std::string& path, MonoAudio& audio, std::string& error)
{
    std::ifstream in (path, std::ios::binary);
    if (!in)
    {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<uint8_t> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
    {
        error = path + " is not a WAV file";
        return false;
    }

    int format = 0, channels = 0, bitsPerSample = 0;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    for (size_t pos = 12; pos + 8 <= bytes.size();)
    {
        const uint8_t* chunk = bytes.data() + pos;
        const size_t size = readLittleEndian (chunk + 4, 4);
        // A chunk may claim more bytes than the file holds, so its fields and data are read only
        // from what is actually there.
        const size_t available = std::min (size, bytes.size() - pos - 8);
        if (std::memcmp (chunk, "fmt ", 4) == 0 && available >= 16)
        {
            format = static_cast<int> (readLittleEndian (chunk + 8, 2));
            channels = static_cast<int> (readLittleEndian (chunk + 10, 2));
            audio.sampleRate = readLittleEndian (chunk + 12, 4);
            bitsPerSample = static_cast<int> (readLittleEndian (chunk + 22, 2));
            if (format == 0xfffe && available >= 26)
                format = static_cast<int> (readLittleEndian (chunk + 32, 2)); // the extensible format's sub-type
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            data = chunk + 8;
            dataSize = available;
        }
        // RIFF pads odd-sized chunks with one byte, so the next chunk starts after the size
        // rounded up to even. A later fmt or data chunk overrides an earlier one.
        pos += 8 + size + (size & 1);
    }

    const bool isFloat = format == 3 && bitsPerSample == 32;
    const bool isPcm16 = format == 1 && bitsPerSample == 16;
    if (data == nullptr || channels < 1 || !(isFloat || isPcm16))
    {
        error = path + ": unsupported WAV format";
        return false;
    }

    const size_t bytesPerFrame = static_cast<size_t> (channels) * static_cast<size_t> (bitsPerSample / 8);
    // Integer division drops a trailing partial frame.
    const size_t numFrames = dataSize / bytesPerFrame;
    audio.samples.assign (numFrames, 0.0);
    for (size_t i = 0; i < numFrames; ++i)
    {
        double sum = 0.0;
        for (int c = 0; c < channels; ++c)
        {
            const uint8_t* p =
                data + i * bytesPerFrame + static_cast<size_t> (c) * static_cast<size_t> (bitsPerSample / 8);
            if (isFloat)
            {
                const uint32_t bits = readLittleEndian (p, 4);
                float value;
                // The bits are first put together little-endian and then copied into a float, so
                // the file's byte order is read correctly on any host.
                std::memcpy (&value, &bits, 4);
                sum += static_cast<double> (value);
            }
            else
            {
                // Dividing by 32768 maps the int16 range -32768..32767 onto [-1, 1).
                sum += static_cast<double> (static_cast<int16_t> (readLittleEndian (p, 2))) / 32768.0;
            }
        }
        audio.samples[i] = sum / channels;
    }
    return true;
}
} // namespace klov::tools
