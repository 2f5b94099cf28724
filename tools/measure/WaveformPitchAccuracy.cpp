// klov_waveform_pitch_accuracy: how well the effect's analysis hears the pitch of bright steady
// tones, band-limited sawtooth, square and 25 % pulse waves (every harmonic up to 0.45 × the host
// rate), one note per semitone from MIDI 36 to 84, 0.6 s each, at 44100, 48000 and 96000 Hz.
//
// The tones go through the effect's feature source as the frame loop drives it: the host-rate
// input queued, each window read at the head of the queue, low-passed, resampled to 16000 Hz and
// given to the embedded feature-extraction model, one hop consumed per frame. A hop counts in a
// note when its window lies wholly in the note's held part (0.1 s past its start, before its
// end); it is right when the analysed pitch lies within 50 cents of the note.
//
// Prints, for every waveform and rate, the share of held hops heard right and every note heard
// right in fewer than 98 % of its held hops, with its share.
#include "engine/pipeline/AudioFifo.h"
#include "tests/support/BandLimitedWaves.h"
#include "variants/EffectFeatureSource.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace
{
using namespace klov::test;

constexpr int lowestNote = 36, highestNote = 84;
constexpr double noteSeconds = 0.6, amplitude = 0.25;

struct Tally
{
    int hops = 0, right = 0;
};

/** The analysed pitch of every frame of `input`, from the stream's start, as the frame loop
    asks for it: windows of frameSize host samples, one hop apart. */
std::vector<float> analysedPitches (const std::vector<float>& input, double rate, int frameSize, int hop)
{
    klov::EffectFeatureSource source;
    source.prepare (rate, frameSize, hop);
    source.reset();

    AudioFifo queue;
    queue.pushSilence (frameSize - hop); // the look back of the first window, as after a reset
    std::vector<float> pitches;
    for (size_t start = 0; start + (size_t) hop <= input.size(); start += (size_t) hop)
    {
        queue.push (input.data() + start, hop);
        pitches.push_back (source.nextFeatures (queue).f0Hz);
        queue.advance (hop);
    }
    return pitches;
}
} // namespace

int main()
{
    std::printf ("Pitch heard by the effect's analysis within 50 cents, held hops of MIDI notes %d..%d\n\n",
                 lowestNote, highestNote);
    std::printf ("| waveform | rate (Hz) | held hops right | notes below 98 %% (note: share) |\n");
    std::printf ("|---|---|---|---|\n");
    for (const auto waveform : { Waveform::sawtooth, Waveform::square, Waveform::pulse25 })
    {
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            const int frameSize = static_cast<int> (std::ceil (rate * 1024 / 16000));
            const int hop = static_cast<int> (rate * 320 / 16000);
            const auto input = semitoneScale (waveform, lowestNote, highestNote, noteSeconds, rate, amplitude);
            const auto pitches = analysedPitches (input, rate, frameSize, hop);
            const auto noteLength = static_cast<int> (std::llround (noteSeconds * rate));

            Tally all;
            std::string poorNotes;
            for (int note = lowestNote; note <= highestNote; ++note)
            {
                const int on = (note - lowestNote) * noteLength, off = on + noteLength;
                Tally tally;
                for (size_t k = 0; k < pitches.size(); ++k)
                {
                    // Frame k's window ends with the stream's hop k.
                    const int end = static_cast<int> (k + 1) * hop;
                    if (end - frameSize < on + static_cast<int> (0.1 * rate) || end > off)
                        continue;
                    ++tally.hops;
                    const double cents = 1200.0 * std::log2 (static_cast<double> (pitches[k]) / midiNoteHz (note));
                    tally.right += std::isfinite (cents) && std::abs (cents) < 50.0 ? 1 : 0;
                }
                if (tally.right < 0.98 * tally.hops)
                {
                    char entry[32];
                    std::snprintf (entry, sizeof (entry), "%s%d: %.2f", poorNotes.empty() ? "" : ", ", note,
                                   static_cast<double> (tally.right) / tally.hops);
                    poorNotes += entry;
                }
                all.hops += tally.hops;
                all.right += tally.right;
            }
            std::printf ("| %s | %d | %.1f %% of %d | %s |\n", nameOf (waveform), static_cast<int> (rate),
                         100.0 * all.right / std::max (all.hops, 1), all.hops,
                         poorNotes.empty() ? "none" : poorNotes.c_str());
            std::fflush (stdout);
        }
    }
    return 0;
}
