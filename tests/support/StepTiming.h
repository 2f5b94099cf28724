#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace klov::test
{
/** Where steps of a steady input come out of the effect: a pitch step or a level step is timed
    by where a measure of the sound crosses the midpoint between its steady values before and
    after, the same measure on the input and on the output, so that the measure's own delay
    cancels. Pitch: the difference-function tracker of PitchEstimation.h over 10 ms, searched
    between a semitone and a half below the lower and above the higher note, in cents. Level: the
    RMS over 10 ms, in dB. Both in hops of 1 ms, with the crossing interpolated between hops. */
enum class StepKind
{
    pitch,
    level
};

/** A steady tone that alternates between two values, a note (MIDI) or a level (dBFS), at
    `steps`: values[i] before steps[i], values[i + 1] after. The steps lie 12⅛ hops apart, so
    that eight in a row fall at evenly spread points of the frame grid, the first on a frame
    boundary. Stereo, both channels alike. */
struct SteppedTone
{
    StepKind kind;
    double sampleRate;
    juce::AudioBuffer<float> audio;
    std::vector<int> steps;
    std::vector<double> values;
};

/** Eight steps, the first on the frame boundary after 0.4 s; the tone goes on for `tail` samples
    after the last step. Pitch: a sine at −12 dBFS between MIDI 57 and 60. A minor third, because
    the feature model hears a window that holds both notes between them; in one that holds a
    fourth or a fifth it may hear, for that frame, a low subharmonic the two notes share, which
    would time the step by the model's error. Level: MIDI 62 with eight harmonics (1 / k of the
    fundamental each), the fundamental between −30 and −10 dBFS. A tone with harmonics, because
    in a window that holds a level step of a sine the feature model may hear a pitch octaves
    below it for that frame, and the timbre model then sings a different sound. */
SteppedTone steppedTone (StepKind kind, double sampleRate, int hop, int tail);

/** For each step, where the output crosses the midpoint less where the input does, less
    `latency`, in samples; NaN for a step whose crossing is not found. The output's steady values
    are its own, measured in the middle of each of its segments (the input's, `latency` later);
    the crossing is searched within 60 ms before and 70 ms after where the latency puts it, and
    is the last one onto the new value's side there. Channel 0 of `output`. */
std::vector<double> stepDelays (const SteppedTone& tone, const juce::AudioBuffer<float>& output, int latency);

/** The mean of the finite entries; NaN when none. */
double meanOf (const std::vector<double>& values);
} // namespace klov::test
