/*
 * Builds a test tone that steps eight times between two pitches or two levels, then measures how
 * late each step appears in a rendered output. StepMeasure turns the audio around a sample
 * position into a pitch in cents, through estimateFundamental, or into a level in dB over a 10 ms
 * window. stepDelays averages the steady measure on each side of a step and finds where the track
 * crosses their midpoint, in the input and in the latency-shifted output. Each delay is the output
 * crossing less the input crossing less the latency; meanOf averages finite values only.
 */
#include "tests/support/StepTiming.h"

#include "tests/support/PitchEstimation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace klov::test
{
namespace
{
// NaN marks a frame without a measure. meanOf skips such frames, and crossing treats them as lying
// off the new side.
constexpr double notApplicable = std::numeric_limits<double>::quiet_NaN();
constexpr double measureSeconds = 0.01, trackHopSeconds = 0.001;

double hzOfNote (double note)
{
    // A4 = note 69 = 440 Hz, so note 57 is 220 Hz and note 60 is about 261.6 Hz.
    return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
}

/** The measure of the sound around `centre`: the pitch in cents of MIDI note 0 (NaN where the
    tracker finds none), or the level in dB. */
class StepMeasure
{
public:
    StepMeasure (const SteppedTone& tone, const juce::AudioBuffer<float>& measured)
        : kind (tone.kind)
        , rate (tone.sampleRate)
        , audio (measured)
        , window (static_cast<int> (std::lround (measureSeconds * rate)))
    {
        if (kind != StepKind::pitch)
            return;
        const auto [lowest, highest] = std::minmax_element (tone.values.begin(), tone.values.end());
        // The pitch search band reaches 1.5 semitones beyond the tone's extremes. For notes 57 and
        // 60 that is about 201.7 to 285.3 Hz.
        const double semitoneAndAHalf = std::pow (2.0, 1.5 / 12.0);
        lowHz = hzOfNote (*lowest) / semitoneAndAHalf;
        highHz = hzOfNote (*highest) * semitoneAndAHalf;
    }

    double at (double centre) const
    {
        if (kind == StepKind::pitch)
        {
            // The tracker reads its window and the lags after it: centred on the whole stretch.
            const int reach = window + static_cast<int> (std::ceil (rate / lowHz));
            // At 48 kHz the window is 480 samples and the longest lag is ceil(48000 / 201.7) =
            // 238, so reach is 718 and the read starts 359 samples before the centre.
            const int start = static_cast<int> (std::lround (centre)) - reach / 2;
            const double hz = estimateFundamental (audio, 0, start, window, rate, lowHz, highHz);
            // 440 Hz maps to 6900 cents, so note n reads as n × 100.
            return hz > 0.0 ? 1200.0 * std::log2 (hz / 440.0) + 6900.0 : notApplicable;
        }
        const int start = std::clamp (static_cast<int> (std::lround (centre)) - window / 2, 0, audio.getNumSamples());
        const int length = std::min (window, audio.getNumSamples() - start);
        double sum = 0.0;
        for (int i = start; i < start + length; ++i)
            sum += static_cast<double> (audio.getSample (0, i)) * static_cast<double> (audio.getSample (0, i));
        // The frame is clamped inside the buffer, and max(1, length) covers an empty frame at the
        // end. 10 log10 of the mean square equals 20 log10 of the RMS, and silence is floored at
        // −240 dB.
        return 10.0 * std::log10 (std::max (sum / std::max (1, length), 1e-24));
    }

    /** The mean measure over [from, to). */
    double steady (double from, double to) const
    {
        std::vector<double> values;
        // Frames are one millisecond apart, 48 samples at 48 kHz.
        for (double at = from; at < to; at += trackHopSeconds * rate)
            values.push_back (this->at (at));
        return meanOf (values);
    }

    /** The last crossing of the midpoint between `before` and `after` onto after's side within
        [from, to), interpolated between the hops of the track; NaN when there is none. */
    double crossing (double before, double after, double from, double to) const
    {
        const double midpoint = 0.5 * (before + after), sign = after > before ? 1.0 : -1.0;
        const double hop = trackHopSeconds * rate;
        std::vector<double> track;
        for (double at = from; at < to; at += hop)
            track.push_back (at);
        std::vector<double> values;
        for (const double at : track)
            values.push_back (this->at (at));

        const auto onNewSide = [&] (double value) { return std::isfinite (value) && sign * (value - midpoint) > 0.0; };
        // The track is searched backwards, so the last crossing in the range wins.
        for (size_t j = values.size(); j-- > 1;)
        {
            if (onNewSide (values[j]) && !onNewSide (values[j - 1]))
            {
                if (!std::isfinite (values[j - 1]))
                    return track[j];
                // The crossing is interpolated linearly between the two frames. For example, with
                // a midpoint of 5850 cents, 5750 then 5950 puts it half a hop after track[j − 1].
                return track[j - 1] + hop * (midpoint - values[j - 1]) / (values[j] - values[j - 1]);
            }
        }
        return notApplicable;
    }

private:
    StepKind kind;
    double rate;
    const juce::AudioBuffer<float>& audio;
    int window;
    double lowHz = 0.0, highHz = 0.0;
};
} // namespace

SteppedTone steppedTone (StepKind kind, double sampleRate, int hop, int tail)
{
    constexpr int count = 8;
    SteppedTone tone{kind, sampleRate, {}, {}, {}};
    // The first step falls at 0.4 s, rounded up to whole hops. At 48 kHz with hop 512 that is 38
    // hops, or sample 19 456.
    const int first = static_cast<int> (std::ceil (0.4 * sampleRate / hop)) * hop;
    for (int j = 0; j < count; ++j)
        tone.steps.push_back (first + j * 12 * hop + static_cast<int> (std::lround (j * hop / 8.0)));
    for (int j = 0; j <= count; ++j)
        tone.values.push_back (kind == StepKind::pitch ? (j % 2 == 0 ? 57.0 : 60.0) : (j % 2 == 0 ? -30.0 : -10.0));

    const int length = tone.steps.back() + tail;
    tone.audio.setSize (2, length);
    double phase = 0.0;
    for (int i = 0, segment = 0; i < length; ++i)
    {
        // segment counts the steps already passed, so sample i takes values[segment].
        while (segment < count && i >= tone.steps[(size_t)segment])
            ++segment;
        const double value = tone.values[(size_t)segment];
        const double note = kind == StepKind::pitch ? value : 62.0;
        // The pitch tone keeps a fixed −12 dB, and the level tone keeps note 62.
        const double amplitude = juce::Decibels::decibelsToGain (kind == StepKind::pitch ? -12.0 : value);
        // The level steps' tone has eight harmonics, 1 / k of the fundamental each.
        double wave = 0.0;
        for (int k = 1; k <= (kind == StepKind::pitch ? 1 : 8); ++k)
            wave += std::sin (k * phase) / k;
        const auto sample = static_cast<float> (amplitude * wave);
        tone.audio.setSample (0, i, sample);
        tone.audio.setSample (1, i, sample);
        // The phase runs on unbroken across steps, so a pitch step has no jump in the waveform;
        // wrapping it at 2π keeps it small.
        phase = std::fmod (phase + 2.0 * std::numbers::pi * hzOfNote (note) / sampleRate, 2.0 * std::numbers::pi);
    }
    return tone;
}

std::vector<double> stepDelays (const SteppedTone& tone, const juce::AudioBuffer<float>& output, int latency)
{
    const double rate = tone.sampleRate;
    const StepMeasure inputMeasure (tone, tone.audio), outputMeasure (tone, output);
    // The steady middle of segment i (between steps i − 1 and i) of a render `shift` samples
    // later: clear of the analysis window's spread and of the frame grid on both sides.
    const auto steadyOf = [&] (const StepMeasure& measure, size_t segment, double shift)
    {
        // Each steady stretch runs from 0.1 s after the previous step to 0.07 s before the next
        // one. The last stretch ends 0.172 s after the last step.
        const double start = segment == 0 ? 0.1 * rate : tone.steps[segment - 1] + 0.1 * rate;
        const double end =
            segment < tone.steps.size() ? tone.steps[segment] - 0.07 * rate : tone.steps.back() + 0.172 * rate;
        return measure.steady (start + shift, end + shift);
    };

    std::vector<double> delays;
    for (size_t i = 0; i < tone.steps.size(); ++i)
    {
        const double step = tone.steps[i];
        const double in = inputMeasure.crossing (steadyOf (inputMeasure, i, 0.0), steadyOf (inputMeasure, i + 1, 0.0),
                                                 step - 0.03 * rate, step + 0.03 * rate);
        const double out =
            outputMeasure.crossing (steadyOf (outputMeasure, i, latency), steadyOf (outputMeasure, i + 1, latency),
                                    step + latency - 0.06 * rate, step + latency + 0.07 * rate);
        // When either crossing is missing, the delay is NaN.
        delays.push_back (out - in - latency);
    }
    return delays;
}

double meanOf (const std::vector<double>& values)
{
    double sum = 0.0;
    int count = 0;
    for (const double value : values)
        if (std::isfinite (value))
        {
            sum += value;
            ++count;
        }
    // Returns NaN when no value is finite, including for an empty vector.
    return count > 0 ? sum / count : notApplicable;
}
} // namespace klov::test
