#pragma once

#include <string>
#include <vector>

namespace klov::tools
{
/** A WAV file's samples as mono doubles: channels averaged. */
struct MonoAudio
{
    double sampleRate = 0.0;
    std::vector<double> samples;
};

/** Reads a RIFF WAV file of 32-bit float or 16-bit integer samples (what fluidsynth writes).
    Returns false with a message in `error` when the file cannot be read or has another format. */
bool readWavAsMono (const std::string& path, MonoAudio& audio, std::string& error);
} // namespace klov::tools
