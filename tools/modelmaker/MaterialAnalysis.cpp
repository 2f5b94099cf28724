#include "tools/modelmaker/MaterialAnalysis.h"

#include "tools/modelmaker/FeatureScales.h"
#include "tools/modelmaker/PitchTracker.h"
#include "tools/modelmaker/WavReader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace klov::tools
{
namespace
{
double meanSquareAround (const std::vector<double>& audio, int64_t centre)
{
    double sum = 0.0;
    for (int64_t i = centre - windowSize / 2; i < centre + windowSize / 2; ++i)
        if (i >= 0 && i < static_cast<int64_t> (audio.size()))
            sum += audio[static_cast<size_t> (i)] * audio[static_cast<size_t> (i)];
    return sum / windowSize;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

// A frame's pitch measurement is trusted when the signal is clearly periodic and audible.
constexpr double trustedAperiodicity = 0.2;
constexpr double trustedPowerDb = -60.0;

// A note whose held part stays at the power floor is silent.
constexpr double silentNoteDb = -79.0;

// Harmonic amplitudes below this (-140 dB) are the render's digital silence.
constexpr double amplitudeOfSilence = 1e-7;
} // namespace

double framePowerDb (const std::vector<double>& audio, int64_t frame)
{
    return powerDbOfMeanSquare (meanSquareAround (audio, frameCentre (frame)));
}

AnalysedMaterial::NoteSummary AnalysedMaterial::summarise (size_t n) const
{
    constexpr double attackSeconds = 0.1;
    const auto& note = notes[n];
    NoteSummary summary;
    double powerSum = 0.0, f0Sum = 0.0;
    int count = 0;
    const auto first =
        static_cast<size_t> (std::max (0.0, (note.onSeconds + attackSeconds) * sampleRate - 240.0) / hopSize);
    for (size_t t = first; t < frames.size(); ++t)
    {
        const double seconds = static_cast<double> (frameCentre (static_cast<int64_t> (t))) / sampleRate;
        if (seconds > note.offSeconds)
            break;
        if (frames[t].note != static_cast<int> (n) || seconds < note.onSeconds + attackSeconds)
            continue;
        powerSum += frames[t].powerDb;
        f0Sum += frames[t].f0Hz;
        ++count;
    }
    if (count > 0)
    {
        summary.powerDb = powerSum / count;
        summary.f0Hz = f0Sum / count;
    }
    return summary;
}

std::vector<std::pair<int, int>> AnalysedMaterial::runs (bool heldOut) const
{
    std::vector<std::pair<int, int>> result;
    const int numFrames = static_cast<int> (frames.size());
    for (int t = 0; t < numFrames;)
    {
        const int note = frames[static_cast<size_t> (t)].note;
        const bool isHeldOut = note >= 0 && notes[static_cast<size_t> (note)].heldOut;
        int end = t + 1;
        while (end < numFrames)
        {
            const int next = frames[static_cast<size_t> (end)].note;
            if ((next >= 0 && notes[static_cast<size_t> (next)].heldOut) != isHeldOut)
                break;
            ++end;
        }
        if (isHeldOut == heldOut)
            result.emplace_back (t, end);
        t = end;
    }
    return result;
}

bool analyseMaterial (const InstrumentSpec& instrument, const std::string& renderPath, AnalysedMaterial& material,
                      std::string& error)
{
    MonoAudio render;
    if (!readWavAsMono (renderPath, render, error))
        return false;
    if (render.sampleRate != sampleRate)
    {
        error = renderPath + ": expected 16000 Hz";
        return false;
    }

    material.notes = planNotes (instrument);
    const auto numFrames = static_cast<int64_t> (render.samples.size() / hopSize);

    // Loudest frame to 0 dB: the instrument feeds velocity × envelope, up to 1, as scaled power.
    double loudest = 0.0;
    for (int64_t t = 0; t < numFrames; ++t)
        loudest = std::max (loudest, meanSquareAround (render.samples, frameCentre (t)));
    material.gain = loudest > 0.0 ? 1.0 / std::sqrt (loudest) : 1.0;
    material.audio = render.samples;
    for (auto& s : material.audio)
        s *= material.gain;

    material.frames.assign (static_cast<size_t> (numFrames), {});
    size_t noteIndex = 0;
    for (int64_t t = 0; t < numFrames; ++t)
    {
        const double seconds = static_cast<double> (frameCentre (t)) / sampleRate;
        while (noteIndex < material.notes.size() && seconds >= material.notes[noteIndex].onSeconds)
            ++noteIndex;
        auto& frame = material.frames[static_cast<size_t> (t)];
        frame.note = static_cast<int> (noteIndex) - 1;
        frame.powerDb = framePowerDb (material.audio, t);
        frame.pwScaled = scaledPower (frame.powerDb);
    }

    // Pitch: measured near each note's nominal frequency; where the measurement is not to be
    // trusted (attack noise, release tails, silence) the note's median pitch stands in. Silence
    // before a note keeps the previous note's pitch, as the instrument does after a release.
    std::vector<double> measured (static_cast<size_t> (numFrames));
    std::vector<bool> trusted (static_cast<size_t> (numFrames));
    for (int64_t t = 0; t < numFrames; ++t)
    {
        const auto& frame = material.frames[static_cast<size_t> (t)];
        const int note = std::max (frame.note, 0);
        const double nominal = midiNoteHz (material.notes[static_cast<size_t> (note)].note);
        const auto estimate = estimatePitch (material.audio, frameCentre (t), nominal);
        measured[static_cast<size_t> (t)] = estimate.f0Hz;
        trusted[static_cast<size_t> (t)] =
            frame.note >= 0 && estimate.aperiodicity < trustedAperiodicity && frame.powerDb > trustedPowerDb;
    }
    std::vector<double> typical (material.notes.size());
    for (size_t n = 0; n < material.notes.size(); ++n)
    {
        std::vector<double> values;
        for (int64_t t = 0; t < numFrames; ++t)
            if (material.frames[static_cast<size_t> (t)].note == static_cast<int> (n) &&
                trusted[static_cast<size_t> (t)])
                values.push_back (measured[static_cast<size_t> (t)]);
        typical[n] = values.empty() ? midiNoteHz (material.notes[n].note) : median (values);
    }

    std::vector<double> f0 (static_cast<size_t> (numFrames));
    for (int64_t t = 0; t < numFrames; ++t)
    {
        const auto i = static_cast<size_t> (t);
        const int note = std::max (material.frames[i].note, 0);
        f0[i] = trusted[i] ? measured[i] : typical[static_cast<size_t> (note)];
    }
    for (int64_t t = 0; t < numFrames; ++t)
    {
        auto& frame = material.frames[static_cast<size_t> (t)];
        frame.f0Hz = f0[static_cast<size_t> (t)];
        frame.f0Scaled = scaledPitch (frame.f0Hz);
    }

    // A few notes of the sound font make no sound at all (a gap between its sample zones).
    material.silentNotes.assign (material.notes.size(), false);
    for (size_t n = 0; n < material.notes.size(); ++n)
        material.silentNotes[n] = material.summarise (n).powerDb <= silentNoteDb;

    const PitchTrack track (f0);
    HarmonicAnalyser analyser;
    std::vector<std::array<double, numNoiseBands>> density (static_cast<size_t> (numFrames));
    for (int64_t t = 0; t < numFrames; ++t)
    {
        const auto analysis = analyser.analyse (material.audio, frameCentre (t), track);
        material.frames[static_cast<size_t> (t)].controls = analysis.controls;
        density[static_cast<size_t> (t)] = analysis.noiseDensity;
    }

    // Where the render is digital silence the distribution is undefined; the last sounding one
    // stands in, so that silence does not teach the model a distribution of its own.
    {
        const FrameControls* sounding = nullptr;
        for (auto& frame : material.frames)
            if (frame.controls.amplitude > amplitudeOfSilence)
            {
                sounding = &frame.controls;
                break;
            }
        for (auto& frame : material.frames)
        {
            if (frame.controls.amplitude > amplitudeOfSilence)
                sounding = &frame.controls;
            else if (sounding != nullptr)
                frame.controls.distribution = sounding->distribution;
        }
    }

    // A frame's residual spectrum has few degrees of freedom per band; averaging the power over
    // neighbouring frames steadies the noise level, which the ear (and the spectral distance)
    // hears as noise rather than as flutter.
    constexpr int smoothing = 1; // weights 1, 2, 1
    for (int64_t t = 0; t < numFrames; ++t)
    {
        std::array<double, numNoiseBands> sum{};
        double weightSum = 0.0;
        for (int64_t d = -smoothing; d <= smoothing; ++d)
        {
            const int64_t u = t + d;
            if (u < 0 || u >= numFrames)
                continue;
            const double weight = static_cast<double> (smoothing + 1 - std::abs (d));
            for (size_t b = 0; b < sum.size(); ++b)
                sum[b] += weight * density[static_cast<size_t> (u)][b];
            weightSum += weight;
        }
        for (auto& v : sum)
            v /= weightSum;
        material.frames[static_cast<size_t> (t)].controls.noise = HarmonicAnalyser::noiseMagnitudesFor (sum);
    }
    return true;
}
} // namespace klov::tools
