#include "engine/synthesis/HarmonicSynth.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float twoPi = 6.2831855f; // 2π rounded to single precision

// Rows of the oscillator matrix rendered together: the inner loops run over these, so they have
// a fixed length the compiler can vectorise, and each row's sum still runs in ascending k.
constexpr int rowsPerBlock = 16;
} // namespace

HarmonicSynth::HarmonicSynth (int numHarmonicsToUse, int frameSizeToUse, float sampleRateToUse)
    : prevAmplitudes ((size_t) numHarmonicsToUse, 0.0f)
    , numHarmonics (numHarmonicsToUse)
    , frameSize (frameSizeToUse)
    , sampleRate (sampleRateToUse)
    , harmonicNumbers ((size_t) numHarmonicsToUse)
    , f0Ramp ((size_t) frameSizeToUse, 0.0f)
    , harmonicFrequencies ((size_t) numHarmonicsToUse, 0.0f)
    , phases ((size_t) frameSizeToUse, 0.0f)
    , output ((size_t) frameSizeToUse, 0.0f)
    , amplitudeRamps ((size_t) numHarmonicsToUse, std::vector<float> ((size_t) frameSizeToUse, 0.0f))
    , oscillators ((size_t) frameSizeToUse, (size_t) numHarmonicsToUse)
{
    for (int k = 0; k < numHarmonics; ++k)
        harmonicNumbers[(size_t) k] = static_cast<float> (k + 1);
}

void HarmonicSynth::reset() noexcept
{
    phase = 0.0f;
    prevF0.reset();

    for (auto* buffer : { &prevAmplitudes, &f0Ramp, &harmonicFrequencies, &phases, &output })
        std::fill (buffer->begin(), buffer->end(), 0.0f);

    for (auto& ramp : amplitudeRamps)
        std::fill (ramp.begin(), ramp.end(), 0.0f);

    oscillators.clear();
}

const std::vector<float>& HarmonicSynth::render (std::vector<float>& harmonics, float amplitude, float f0) noexcept
{
    jassert ((int) harmonics.size() == numHarmonics);

    for (int k = 0; k < numHarmonics; ++k)
        harmonicFrequencies[(size_t) k] = harmonicNumbers[(size_t) k] * f0;

    normaliseHarmonics (harmonics, amplitude);

    fillRamp (f0Ramp, prevF0.value_or (f0), f0);
    prevF0 = f0;

    fillAmplitudeRamps (harmonics);

    std::copy_n (harmonics.begin(), numHarmonics, prevAmplitudes.begin());

    renderOscillators();
    return output;
}

void HarmonicSynth::normaliseHarmonics (std::vector<float>& harmonics, float amplitude) const noexcept
{
    const float nyquist = sampleRate * 0.5f;

    for (int k = 0; k < numHarmonics; ++k)
        if (harmonicFrequencies[(size_t) k] >= nyquist)
            harmonics[(size_t) k] = 0.0f;

    float sum = 0.0f;

    for (int k = 0; k < numHarmonics; ++k)
        sum += harmonics[(size_t) k];

    if (sum != 0.0f)
    {
        const float reciprocal = 1.0f / sum;

        for (int k = 0; k < numHarmonics; ++k)
            harmonics[(size_t) k] *= reciprocal;
    }

    for (int k = 0; k < numHarmonics; ++k)
        harmonics[(size_t) k] *= amplitude;
}

void HarmonicSynth::fillRamp (std::vector<float>& ramp, float start, float end) const noexcept
{
    const int half = frameSize / 2;
    const float step = (end - start) / static_cast<float> (half);
    float value = start;

    for (int n = 0; n < half; ++n)
    {
        ramp[(size_t) n] = value;
        value += step;
    }

    std::fill (ramp.begin() + half, ramp.end(), end);
}

void HarmonicSynth::fillAmplitudeRamps (const std::vector<float>& targets) noexcept
{
    // fillRamp from prevAmplitudes to the targets, for a group of harmonics at a time: each
    // ramp's values are exactly fillRamp's, but the groups' accumulating adds are independent of
    // one another and overlap, where one ramp after the other would wait on every add.
    constexpr int group = 8;
    const int half = frameSize / 2;

    for (int first = 0; first < numHarmonics; first += group)
    {
        const int count = std::min (group, numHarmonics - first);
        float values[group], steps[group];
        float* ramps[group];

        for (int j = 0; j < count; ++j)
        {
            const auto k = (size_t) (first + j);
            values[j] = prevAmplitudes[k];
            steps[j] = (targets[k] - prevAmplitudes[k]) / static_cast<float> (half);
            ramps[j] = amplitudeRamps[k].data();
        }

        for (int n = 0; n < half; ++n)
        {
            for (int j = 0; j < count; ++j)
            {
                ramps[j][n] = values[j];
                values[j] += steps[j];
            }
        }

        for (int j = 0; j < count; ++j)
            std::fill (ramps[j] + half, ramps[j] + frameSize, targets[(size_t) (first + j)]);
    }
}

void HarmonicSynth::renderOscillators() noexcept
{
    const float radiansPerHz = twoPi / sampleRate;

    for (auto& increment : f0Ramp)
        increment *= radiansPerHz;

    float runningSum = 0.0f;

    for (int n = 0; n < frameSize; ++n)
    {
        runningSum += f0Ramp[(size_t) n];
        phases[(size_t) n] = runningSum;
    }

    for (auto& p : phases)
        p += phase;

    phase = std::fmod (phases[(size_t) frameSize - 1], twoPi);

    float* const matrix = oscillators.getRawDataPointer(); // row-major, frameSize × numHarmonics

    for (int firstRow = 0; firstRow < frameSize; firstRow += rowsPerBlock)
    {
        const int rows = std::min (rowsPerBlock, frameSize - firstRow);
        const float* const blockPhases = phases.data() + firstRow;

        // fl (h × p) grows with |p|, so this bounds every argument of the block for harmonic h.
        float largestPhase = 0.0f;

        for (int i = 0; i < rows; ++i)
            largestPhase = std::max (largestPhase, std::abs (blockPhases[i]));

        float sums[rowsPerBlock] = {};
        float values[rowsPerBlock];

        for (int k = 0; k < numHarmonics; ++k)
        {
            const float harmonic = harmonicNumbers[(size_t) k];
            const float* const ramp = amplitudeRamps[(size_t) k].data() + firstRow;
            float* const column = matrix + (size_t) firstRow * (size_t) numHarmonics + (size_t) k;

            // A harmonic that is silent over these rows (above Nyquist, or a zero weight, in this
            // frame and the last) adds only zeros: x + 0 is x, so its sines can be skipped.
            bool sounding = false;

            for (int i = 0; i < rows; ++i)
                sounding |= ramp[i] != 0.0f; // NaN counts as sounding

            if (! sounding)
            {
                for (int i = 0; i < rows; ++i)
                    column[(size_t) i * (size_t) numHarmonics] = 0.0f;

                continue;
            }

            if (rows == rowsPerBlock && harmonic * largestPhase <= fastSineLimit)
            {
                for (int i = 0; i < rowsPerBlock; ++i)
                    values[i] = fastSine (harmonic * blockPhases[i]) * ramp[i];
            }
            else
            {
                for (int i = 0; i < rows; ++i)
                {
                    const float argument = harmonic * blockPhases[i];
                    const float sine = std::abs (argument) <= fastSineLimit ? fastSine (argument) : std::sin (argument);
                    values[i] = sine * ramp[i];
                }
            }

            for (int i = 0; i < rows; ++i)
            {
                column[(size_t) i * (size_t) numHarmonics] = values[i];
                sums[i] += values[i];
            }
        }

        std::copy_n (sums, rows, output.begin() + firstRow);
    }
}
