// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TestSignals.h"
#include "TruePeakLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using vr::dsp::TruePeakLimiter;

namespace
{
constexpr double rate = 48000.0;

// The true peak by 16x band-limited interpolation with a long windowed sinc: finer than the
// limiter's own 4x detector, so it checks it rather than repeats it.
double finelyInterpolatedPeakDb (const std::vector<float>& x)
{
    constexpr int factor = 16, halfTaps = 64;
    double peak = 0.0;

    for (std::size_t n = halfTaps; n + halfTaps < x.size(); ++n)
    {
        for (int k = 0; k < factor; ++k)
        {
            const auto t = static_cast<double> (k) / factor;
            double y = 0.0;

            for (int j = -halfTaps + 1; j <= halfTaps; ++j)
            {
                const auto d = static_cast<double> (j) - t;
                const auto sinc = std::abs (d) < 1e-12 ? 1.0 : std::sin (std::numbers::pi * d) / (std::numbers::pi * d);
                const auto window = 0.5 + 0.5 * std::cos (std::numbers::pi * d / halfTaps);
                y += static_cast<double> (x[n + static_cast<std::size_t> (j + halfTaps) - halfTaps]) * sinc * window;
            }

            peak = std::max (peak, std::abs (y));
        }
    }

    return 20.0 * std::log10 (peak);
}

std::vector<float> limited (std::vector<float> x, double ceilingDbtp)
{
    TruePeakLimiter limiter;
    limiter.prepare (rate, 1, ceilingDbtp);
    x.resize (x.size() + limiter.getLatencySamples(), 0.0f);
    float* channels[] = { x.data() };
    limiter.process (channels, x.size());
    x.erase (x.begin(), x.begin() + static_cast<std::ptrdiff_t> (limiter.getLatencySamples()));
    return x;
}
} // namespace

TEST (TruePeakLimiter, PeaksBetweenSamplesStayUnderTheCeiling)
{
    struct Case
    {
        const char* name;
        std::vector<float> signal;
    };

    // A quarter-rate sine sampled 45 degrees off its crests peaks 3 dB above its samples.
    std::vector<float> offCrest (4800);
    for (std::size_t i = 0; i < offCrest.size(); ++i)
        offCrest[i] = static_cast<float> (std::sin (std::numbers::pi / 2.0 * static_cast<double> (i) + std::numbers::pi / 4.0));

    // Speech with its sample peaks at +6 dBFS.
    auto speech = vr::test::speechLike (5, rate, 12000);
    const auto speechPeak = *std::max_element (speech.begin(), speech.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
    for (auto& s : speech)
        s *= 2.0f / std::abs (speechPeak);

    // Short full-scale bursts of 9 kHz, as a hard sibilant or a cymbal would bring.
    std::vector<float> bursts (9600, 0.0f);
    for (std::size_t start = 1000; start + 200 < bursts.size(); start += 3000)
        for (std::size_t i = 0; i < 200; ++i)
            bursts[start + i] = static_cast<float> (std::sin (2.0 * std::numbers::pi * 9000.0 / rate * static_cast<double> (i) + 0.3));

    const Case cases[] = { { "sine off its crests", offCrest }, { "speech 7 dB too hot", speech }, { "full-scale bursts", bursts } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_GT (finelyInterpolatedPeakDb (c.signal), -1.0);
        EXPECT_LE (finelyInterpolatedPeakDb (limited (c.signal, -1.0)), -1.0 + 0.1);
    }
}

TEST (TruePeakLimiter, LeavesWhatStaysUnderTheCeilingUntouchedButDelayed)
{
    auto speech = vr::test::speechLike (9, rate, 12000);
    for (auto& s : speech)
        s *= 0.25f;

    ASSERT_LT (finelyInterpolatedPeakDb (speech), -6.0);
    EXPECT_EQ (limited (speech, -1.0), speech);
}

// A delivery cuts its blocks where the output's 400 ms windows end, to count the limiter's time in
// each: the limiter must give the same samples and count whatever lengths its blocks have.
TEST (TruePeakLimiter, GivesTheSameWhateverTheBlockLengths)
{
    // Speech with its sample peaks at +6 dBFS.
    auto speech = vr::test::speechLike (5, rate, 12000 * 4);
    const auto speechPeak = *std::max_element (speech.begin(), speech.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
    for (auto& s : speech)
        s *= 2.0f / std::abs (speechPeak);

    const auto run = [&speech] (const std::vector<std::size_t>& blocks) {
        TruePeakLimiter limiter;
        limiter.prepare (rate, 1, -1.0);
        auto x = speech;

        for (std::size_t start = 0, b = 0; start < x.size(); ++b)
        {
            const auto n = std::min (blocks[b % blocks.size()], x.size() - start);
            float* channels[] = { x.data() + start };
            limiter.process (channels, n);
            start += n;
        }

        return std::pair { x, limiter.getLimitedSamples() };
    };

    const auto whole = run ({ speech.size() });
    ASSERT_GT (whole.second, 0u);

    for (const auto& blocks : { std::vector<std::size_t> { 1 }, { 7, 19200, 3 }, { 16384, 2801 }, { 511, 513 } })
    {
        SCOPED_TRACE (blocks.front());
        const auto pieces = run (blocks);
        EXPECT_EQ (pieces.first, whole.first);
        EXPECT_EQ (pieces.second, whole.second);
    }
}
