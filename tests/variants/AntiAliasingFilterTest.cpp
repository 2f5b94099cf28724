// The low-pass in front of the effect's analysis, on its own: its response computed from its taps
// in double precision (a direct DTFT), and the filtering itself against a direct convolution.
#include "variants/AntiAliasingFilter.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>
#include <vector>

namespace
{
using klov::AntiAliasingFilter;
using klov::test::ScopedAllocationCounter;

/** |Σ h[n] e^(−2πi f n / rate)| in dB. */
double responseDb (const std::vector<float>& kernel, double frequencyHz, double rate)
{
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < kernel.size(); ++n)
        sum += static_cast<double> (kernel[n]) * std::polar (1.0, -2.0 * std::numbers::pi * frequencyHz * n / rate);
    return 20.0 * std::log10 (std::abs (sum));
}

std::vector<float> noise (size_t length)
{
    std::vector<float> samples (length);
    uint32_t state = 99;
    for (auto& sample : samples)
    {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float> ((state >> 8) / double (1 << 24) - 0.5);
    }
    return samples;
}

TEST (AntiAliasingFilter, IsFlatTo7000HzAndAtLeast69DbDownFrom8000HzAtEveryRateAbove16000)
{
    // The analysis hears the input at 16000 Hz: whatever lies above 8000 Hz folds below it.
    for (const double rate : { 16537.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        AntiAliasingFilter filter;
        filter.prepare (rate, 960);
        const auto& kernel = filter.getKernel();
        ASSERT_EQ (static_cast<int> (kernel.size()), AntiAliasingFilter::lengthFor (rate));
        ASSERT_EQ (kernel.size() % 2, 1u);

        double worstPassband = 0.0, worstStopband = -1000.0;
        for (double f = 0.0; f <= 7000.0; f += 10.0)
            worstPassband = std::max (worstPassband, std::abs (responseDb (kernel, f, rate)));
        for (double f = 8000.0; f <= rate / 2.0; f += 2.0)
            worstStopband = std::max (worstStopband, responseDb (kernel, f, rate));
        EXPECT_LT (worstPassband, 0.01);
        EXPECT_LT (worstStopband, -69.0);
    }
}

TEST (AntiAliasingFilter, IsLinearPhaseWithAWholeSampleDelay)
{
    // Symmetric taps delay every frequency alike, by (length − 1) / 2: the latency counts it.
    struct Case
    {
        double rate;
        int length;
    };
    for (const auto& [rate, length] : { Case { 44100.0, 193 }, Case { 48000.0, 209 }, Case { 96000.0, 417 } })
    {
        SCOPED_TRACE (rate);
        AntiAliasingFilter filter;
        filter.prepare (rate, 512);
        const auto& kernel = filter.getKernel();
        ASSERT_EQ (static_cast<int> (kernel.size()), length);
        EXPECT_EQ (filter.getDelay(), (length - 1) / 2);
        EXPECT_EQ (AntiAliasingFilter::delayFor (rate), (length - 1) / 2);
        for (size_t n = 0; n < kernel.size(); ++n)
            EXPECT_EQ (kernel[n], kernel[kernel.size() - 1 - n]) << n;
        EXPECT_NEAR (std::accumulate (kernel.begin(), kernel.end(), 0.0), 1.0, 1e-6);
    }
}

TEST (AntiAliasingFilter, AtSixteenThousandHertzAndBelowPassesTheInputOnUnchanged)
{
    // Nothing lies above 8000 Hz to fold back: the analysis hears the input as it was.
    for (const double rate : { 8000.0, 16000.0 })
    {
        SCOPED_TRACE (rate);
        EXPECT_EQ (AntiAliasingFilter::lengthFor (rate), 1);
        EXPECT_EQ (AntiAliasingFilter::delayFor (rate), 0);
        AntiAliasingFilter filter;
        filter.prepare (rate, 320);
        const auto input = noise (320);
        std::vector<float> output (320);
        filter.process (input.data(), output.data(), 320);
        EXPECT_EQ (output, input);
    }
}

TEST (AntiAliasingFilter, FiltersTheStreamAsOneConvolutionHoweverItIsCutIntoBlocks)
{
    // A direct convolution of the whole stream with the taps, in double precision, from silence;
    // block by block each sample is filtered once, with the history the blocks before it left,
    // and every block cut gives the same bits.
    constexpr double rate = 48000.0;
    constexpr int maximumBlock = 960;
    const auto input = noise (10 * maximumBlock);

    AntiAliasingFilter reference;
    reference.prepare (rate, maximumBlock);
    const auto& kernel = reference.getKernel();
    std::vector<double> convolved (input.size(), 0.0);
    for (size_t i = 0; i < input.size(); ++i)
        for (size_t j = 0; j < kernel.size() && j <= i; ++j)
            convolved[i] += static_cast<double> (kernel[j]) * static_cast<double> (input[i - j]);

    const auto filterInBlocks = [&] (const std::vector<int>& sizes, bool inPlace) {
        AntiAliasingFilter filter;
        filter.prepare (rate, maximumBlock);
        std::vector<float> output (input.size());
        size_t start = 0;
        for (size_t b = 0; start < input.size(); ++b)
        {
            const int count = std::min (sizes[b % sizes.size()], static_cast<int> (input.size() - start));
            if (inPlace)
            {
                std::copy_n (input.data() + start, count, output.data() + start);
                filter.process (output.data() + start, output.data() + start, count);
            }
            else
            {
                filter.process (input.data() + start, output.data() + start, count);
            }
            start += (size_t) count;
        }
        return output;
    };

    const auto whole = filterInBlocks ({ maximumBlock }, false);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (whole[i], convolved[i], 1e-5) << i; // 209 single-precision products of noise below 0.5
    for (const auto& sizes : { std::vector<int> { 1 }, std::vector<int> { 7, 300, 960, 13 }, std::vector<int> { 208 } })
        EXPECT_EQ (filterInBlocks (sizes, false), whole);
    EXPECT_EQ (filterInBlocks ({ 333 }, true), whole);
}

TEST (AntiAliasingFilter, ResetForgetsTheInputAndFilteringAllocatesNothing)
{
    constexpr double rate = 44100.0;
    AntiAliasingFilter filter;
    filter.prepare (rate, 882);
    const auto input = noise (882);
    std::vector<float> first (882), again (882);
    filter.process (input.data(), first.data(), 882);

    ScopedAllocationCounter counter;
    filter.process (input.data(), again.data(), 882);
    EXPECT_NE (again, first); // the history of the first block is heard
    filter.reset();
    filter.process (input.data(), again.data(), 882);
    EXPECT_EQ (again, first);
    if (ScopedAllocationCounter::isAvailable())
    {
        EXPECT_EQ (counter.getNumAllocations(), 0u);
    }
}
} // namespace
