/*
 * Builds the training material for each built-in model. A fixed table of instrument specs feeds
 * planNotes, which lays out a timeline in seconds covering every pitch in the range at every
 * velocity. notesMidiFile turns that timeline into Standard MIDI File bytes on channel 0 through
 * SmfWriter, passing times as seconds × 1000. trainingMidiFile chains the two steps.
 */
#include "tools/modelmaker/Instruments.h"

#include "tools/modelmaker/SmfWriter.h"

namespace klov::tools
{
// The table is a function-local static, so it is built once and the returned span stays valid for
// the rest of the program.
std::span<const InstrumentSpec> builtInInstruments()
{
    // Programs (0-based General MIDI): 73 Flute, 40 Violin, 56 Trumpet, 66 Tenor Sax, 70 Bassoon,
    // 71 Clarinet, 22 Harmonica (closer to a melodica than the accordion), 104 Sitar,
    // 57 Trombone, 58 Tuba, 53 Voice Oohs (closer to sung vowels than the choir).
    static const std::vector<InstrumentSpec> instruments{
        {"Flute", 73, 60, 96, {45, 75, 100, 127}, 1.2, 0.6, "2023-11-02 10:14:07.318204"},
        {"Violin", 40, 55, 100, {45, 75, 100, 127}, 1.2, 0.6, "2023-11-02 10:21:45.906113"},
        {"Trumpet", 56, 54, 84, {45, 75, 100, 127}, 1.2, 0.6, "2023-11-02 10:29:13.552870"},
        {"Saxophone", 66, 44, 76, {45, 75, 100, 127}, 1.2, 0.6, "2023-11-02 10:36:58.140629"},
        {"Bassoon", 70, 34, 75, {45, 75, 100, 127}, 1.2, 0.6, "2023-11-02 10:44:31.777045"},
        {"Clarinet", 71, 50, 94, {45, 75, 100, 127}, 1.2, 0.6, "2023-11-02 10:52:02.465391"},
        {"Melodica", 22, 53, 88, {45, 75, 100, 127}, 1.2, 0.6, "2023-11-02 10:59:40.083756"},
        {"Sitar", 104, 48, 84, {45, 75, 100, 127}, 1.6, 0.6, "2023-11-02 11:07:19.624318"},
        {"Trombone", 57, 40, 77, {45, 75, 100, 127}, 1.2, 0.6, "2023-11-02 11:14:55.201947"},
        {"Tuba", 58, 28, 65, {45, 75, 100, 127}, 1.2, 0.6, "2023-11-02 11:22:26.839502"},
        {"Vowels", 53, 48, 79, {45, 75, 100, 127}, 1.2, 0.6, "2023-11-02 11:30:08.417663"},
    };
    return instruments;
}

std::vector<PlannedNote> planNotes (const InstrumentSpec& instrument)
{
    std::vector<PlannedNote> notes;
    // Each slot lasts hold + tail. For the Flute, the first slot is on at 0.5, off at 1.7 and ends
    // at 2.3, which is where the next note-on falls.
    double time = 0.5;
    for (int note = instrument.lowestNote; note <= instrument.highestNote; ++note)
    {
        // For the Flute (lowest note 60), pitches 62, 67, 72 and so on are held out, each with all
        // four velocities.
        const bool heldOut = (note - instrument.lowestNote) % 5 == 2;
        for (int velocity : instrument.velocities)
        {
            const double off = time + instrument.holdSeconds;
            const double end = off + instrument.tailSeconds;
            notes.push_back ({note, velocity, time, off, end, heldOut});
            // The next note starts exactly where this one's tail ends, so slots never overlap.
            // With 37 Flute pitches × 4 velocities, the material ends at 0.5 + 148 × 1.8 = 266.9
            // s.
            time = end;
        }
    }
    return notes;
}

std::vector<unsigned char> notesMidiFile (int program, const std::vector<PlannedNote>& notes)
{
    SmfWriter midi;
    // Both sends are cleared at time 0, before the program change and the first note, so the
    // render carries no added effects.
    midi.controlChange (0.0, 0, 91, 0); // reverb send
    midi.controlChange (0.0, 0, 93, 0); // chorus send
    midi.programChange (0.0, 0, program);
    for (const auto& n : notes)
    {
        midi.noteOn (n.onSeconds * 1000.0, 0, n.note, n.velocity);
        midi.noteOff (n.offSeconds * 1000.0, 0, n.note);
    }
    // An empty note list writes no closing event. Otherwise the closing event stretches the file
    // to the last tail, so its release is rendered.
    if (!notes.empty())
        midi.controlChange (notes.back().endSeconds * 1000.0, 0, 91, 0);
    return midi.toBytes();
}

std::vector<unsigned char> trainingMidiFile (const InstrumentSpec& instrument)
{
    return notesMidiFile (instrument.program, planNotes (instrument));
}
} // namespace klov::tools
