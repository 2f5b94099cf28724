#pragma once

#include "tools/modelmaker/HarmonicAnalysis.h"
#include "tools/modelmaker/Instruments.h"

#include <string>
#include <vector>

namespace klov::tools
{
/** One 20 ms frame of training material: the features the engine would compute for it and the
    controls that reproduce it. */
struct AnalysedFrame
{
    double f0Hz = 0.0; // measured fundamental (the note's typical one where it is unclear)
    float f0Scaled = 0.0f;
    double powerDb = -80.0;
    float pwScaled = 0.0f;
    FrameControls controls;
    int note = -1; // index of the planned note this frame belongs to; -1 before the first
};

/** An instrument's rendered notes, scaled so that the loudest frame has a power of 0 dB, and
    analysed frame by frame. */
struct AnalysedMaterial
{
    std::vector<PlannedNote> notes;
    std::vector<double> audio; // 16000 Hz, scaled
    double gain = 1.0;         // the scale applied to the render
    std::vector<AnalysedFrame> frames;
    std::vector<bool> silentNotes; // per note: the sound font plays nothing there

    /** Mean power and pitch over the held part of note n (100 ms after its start to its note-off). */
    struct NoteSummary
    {
        double powerDb = -80.0, f0Hz = 0.0;
    };
    NoteSummary summarise (size_t note) const;

    /** Frames of the notes that fitting may see, or of the held-out notes, as runs of
        consecutive frames: [first, last) per run. */
    std::vector<std::pair<int, int>> runs (bool heldOut) const;
};

/** Reads the render (16000 Hz) and analyses it; false with a message when it cannot. */
bool analyseMaterial (const InstrumentSpec& instrument, const std::string& renderPath, AnalysedMaterial& material,
                      std::string& error);

/** Power in dB of the 1024-sample window centred on frame t's measuring point. */
double framePowerDb (const std::vector<double>& audio, int64_t frame);
} // namespace klov::tools
