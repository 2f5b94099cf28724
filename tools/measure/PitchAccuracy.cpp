// klov_pitch_accuracy <work folder>: how well the embedded feature-extraction model hears pitch
// and power, beside aubio's yinfft pitch tracker on the same hops.
//
// For every built-in instrument it renders one note per semitone from 51.9 Hz (MIDI 32) to
// 1480 Hz (MIDI 90) at a velocity the timbre models never saw, with the same sound font and
// settings as the training material. The reference pitch of each hop is the analysis tracker's
// (searched near the note's nominal frequency); a hop counts as voiced in the held part of a note
// where that tracker finds the signal periodic and audible. Raw pitch accuracy is the share of
// voiced hops whose estimate lies within 50 cents of the reference.
//
// Power: the largest difference over all hops between the model's power in dB and a direct
// double-precision computation on the same 1024 samples.

#include "engine/models/FeatureExtractionModel.h"
#include "tools/modelmaker/Framing.h"
#include "tools/modelmaker/Instruments.h"
#include "tools/modelmaker/PitchTracker.h"
#include "tools/modelmaker/WavReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace
{
using namespace klov::tools;

constexpr int lowestNote = 32;  // 51.9 Hz
constexpr int highestNote = 90; // 1480 Hz
// The comb's few constants were chosen on renders at velocity 90; this measures at another
// velocity (other samples of the sound font), which neither the comb nor the timbre models saw.
constexpr int velocity = 60;
constexpr double holdSeconds = 0.8, tailSeconds = 0.4;

std::vector<PlannedNote> pitchNotes()
{
    std::vector<PlannedNote> notes;
    double time = 0.5;
    for (int note = lowestNote; note <= highestNote; ++note)
    {
        notes.push_back ({note, velocity, time, time + holdSeconds, time + holdSeconds + tailSeconds, true});
        time += holdSeconds + tailSeconds;
    }
    return notes;
}

bool run (const std::string& command)
{
    if (std::system (command.c_str()) == 0)
        return true;
    std::fprintf (stderr, "failed: %s\n", command.c_str());
    return false;
}

// aubiopitch's estimates, keyed by the sample at the centre of its analysis window: with a
// buffer of 1024 and a hop of 320 it reports at time t the window ending at t + 320.
std::map<int64_t, double> aubioPitches (const std::string& wav)
{
    std::map<int64_t, double> pitches;
    const std::string output = wav + ".aubio.txt";
    if (!run (std::string (KLOV_AUBIOPITCH) + " -i " + wav + " -r 16000 -B 1024 -H 320 -p yinfft -u Hz -T samples > " +
              output))
        return pitches;
    std::ifstream in (output);
    double time = 0.0, pitch = 0.0;
    while (in >> time >> pitch)
        pitches[static_cast<int64_t> (std::llround (time)) + hopSize - windowSize / 2] = pitch;
    return pitches;
}

double nearest (const std::map<int64_t, double>& pitches, int64_t centre)
{
    const auto after = pitches.lower_bound (centre);
    if (after == pitches.end())
        return pitches.empty() ? 0.0 : pitches.rbegin()->second;
    if (after == pitches.begin())
        return after->second;
    const auto before = std::prev (after);
    return centre - before->first <= after->first - centre ? before->second : after->second;
}

bool within50Cents (double estimate, double reference)
{
    return estimate > 0.0 && std::fabs (1200.0 * std::log2 (estimate / reference)) < 50.0;
}

struct Tally
{
    int voiced = 0, model = 0, aubio = 0;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: klov_pitch_accuracy <work folder>\n");
        return 2;
    }
    const std::string folder = argv[1];

    // The embedded model, through the plug-in's own wrapper.
    klov::FeatureExtractionModel model;
    if (!model.isValid())
    {
        std::fprintf (stderr, "the feature model does not load\n");
        return 1;
    }
    juce::AudioBuffer<float> window (1, windowSize);
    float* input = window.getWritePointer (0);
    klov::AudioFeatures features;

    const auto notes = pitchNotes();
    double worstPowerError = 0.0;
    Tally total;
    std::printf ("Raw pitch accuracy (voiced hops within 50 cents), notes %d..%d (%.1f..%.1f Hz), velocity %d\n\n",
                 lowestNote, highestNote, 440.0 * std::pow (2.0, (lowestNote - 69) / 12.0),
                 440.0 * std::pow (2.0, (highestNote - 69) / 12.0), velocity);
    std::printf ("| instrument | voiced hops | feature model | aubio yinfft |\n");
    std::printf ("|------------|-------------|---------------|--------------|\n");
    for (const auto& instrument : builtInInstruments())
    {
        const std::string base = folder + "/pitch_" + instrument.name;
        {
            const auto midi = notesMidiFile (instrument.program, notes);
            std::ofstream out (base + ".mid", std::ios::binary);
            out.write (reinterpret_cast<const char*> (midi.data()), static_cast<std::streamsize> (midi.size()));
        }
        if (!run (std::string (KLOV_FLUIDSYNTH) + " " + KLOV_FLUIDSYNTH_OPTIONS + " -r 16000 -F " + base +
                  ".wav " + KLOV_SOUND_FONT + " " + base + ".mid > /dev/null 2>&1"))
            return 1;
        MonoAudio audio;
        std::string error;
        if (!readWavAsMono (base + ".wav", audio, error))
        {
            std::fprintf (stderr, "%s\n", error.c_str());
            return 1;
        }
        const auto aubio = aubioPitches (base + ".wav");

        // The render's loudest window to 0 dB, as for the training material; a hop is audible
        // above -60 dB.
        const auto& x = audio.samples;
        const auto numFrames = static_cast<int64_t> (x.size() / hopSize);
        std::vector<double> meanSquares (static_cast<size_t> (numFrames));
        double loudest = 0.0;
        for (int64_t t = 0; t < numFrames; ++t)
        {
            double sum = 0.0;
            for (int64_t i = frameCentre (t) - windowSize / 2; i < frameCentre (t) + windowSize / 2; ++i)
                if (i >= 0 && i < static_cast<int64_t> (x.size()))
                    sum += x[static_cast<size_t> (i)] * x[static_cast<size_t> (i)];
            meanSquares[static_cast<size_t> (t)] = sum / windowSize;
            loudest = std::max (loudest, sum / windowSize);
        }

        Tally tally;
        for (int64_t t = 0; t < numFrames; ++t)
        {
            const int64_t centre = frameCentre (t);
            for (int i = 0; i < windowSize; ++i)
            {
                const int64_t s = centre - windowSize / 2 + i;
                input[i] = s >= 0 && s < static_cast<int64_t> (x.size())
                               ? static_cast<float> (x[static_cast<size_t> (s)])
                               : 0.0f;
            }
            model.call (window, features);
            const double modelF0 = features.f0Hz;
            const double modelPowerDb = features.powerDb;

            // The same window in double precision (from the float samples the model saw).
            double sum = 0.0;
            for (int i = 0; i < windowSize; ++i)
                sum += static_cast<double> (input[i]) * static_cast<double> (input[i]);
            const double directDb = std::max (10.0 * std::log10 (std::max (sum / windowSize, 1e-8)), -80.0);
            worstPowerError = std::max (worstPowerError, std::fabs (modelPowerDb - directDb));

            const double seconds = static_cast<double> (centre) / sampleRate;
            const auto playing =
                std::find_if (notes.begin(), notes.end(),
                              [seconds] (const PlannedNote& n)
                              { return seconds >= n.onSeconds + 0.1 && seconds <= n.offSeconds - 0.05; });
            if (playing == notes.end())
                continue;
            const auto reference = estimatePitch (x, centre, 440.0 * std::pow (2.0, (playing->note - 69) / 12.0));
            const double relativeDb =
                10.0 * std::log10 (std::max (meanSquares[static_cast<size_t> (t)] / loudest, 1e-30));
            if (reference.aperiodicity >= 0.2 || relativeDb <= -60.0)
                continue;
            ++tally.voiced;
            tally.model += within50Cents (modelF0, reference.f0Hz) ? 1 : 0;
            tally.aubio += within50Cents (nearest (aubio, centre), reference.f0Hz) ? 1 : 0;
        }
        std::printf ("| %-10s | %11d | %12.1f%% | %11.1f%% |\n", instrument.name, tally.voiced,
                     100.0 * tally.model / std::max (tally.voiced, 1),
                     100.0 * tally.aubio / std::max (tally.voiced, 1));
        std::fflush (stdout);
        total.voiced += tally.voiced;
        total.model += tally.model;
        total.aubio += tally.aubio;
    }
    std::printf ("| all        | %11d | %12.1f%% | %11.1f%% |\n", total.voiced,
                 100.0 * total.model / std::max (total.voiced, 1), 100.0 * total.aubio / std::max (total.voiced, 1));
    std::printf ("\nPower: largest difference to a double-precision computation %.6f dB\n", worstPowerError);
    return 0;
}
