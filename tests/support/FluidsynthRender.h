#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace klov::test
{
/** One note of a phrase: MIDI note number and velocity, on and off times in seconds. */
struct PhraseNote
{
    int note;
    int velocity;
    double onSeconds;
    double offSeconds;
};

/** Renders notes of one General MIDI program (0-based) with fluidsynth and the build root's
    General MIDI sound font, reverb and chorus off, as stereo float audio at the given rate,
    `seconds` long. Made at run time in a temporary folder of its own, which is removed again.
    Fails the test (and returns silence) when fluidsynth cannot render. */
juce::AudioBuffer<float> renderWithFluidsynth (int program, const std::vector<PhraseNote>& notes, double seconds,
                                               double sampleRate);

/** The same for programs that are not tests: what went wrong is added to `problems` (one line
    each), and the audio is silence where the render did not arrive. */
juce::AudioBuffer<float> renderWithFluidsynth (int program, const std::vector<PhraseNote>& notes, double seconds,
                                               double sampleRate, juce::StringArray& problems);
} // namespace klov::test
