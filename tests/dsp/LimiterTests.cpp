// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Limiter.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using vr::dsp::Limiter;

namespace
{
using Channels = std::vector<std::vector<float>>;

// Runs every channel through the limiter together, in blocks whose sizes nextBlock chooses.
Channels runLimiter (Limiter& limiter, Channels signal, const std::function<std::size_t()>& nextBlock)
{
    // Every channel is taken to be as long as the first. Each block points into each channel at
    // the same offset, and the last block is cut to what remains.
    const auto length = signal.front().size();
    std::vector<float*> pointers (signal.size());

    for (std::size_t start = 0; start < length;)
    {
        const auto n = std::min (nextBlock(), length - start);
        for (std::size_t ch = 0; ch < signal.size(); ++ch)
            pointers[ch] = signal[ch].data() + start;
        // The limiter writes its output in place over the block.
        limiter.process (pointers, n);
        start += n;
    }
    // The signal was taken by value, so the caller's input stays unchanged.
    return signal;
}

std::function<std::size_t()> fixedBlocks (std::size_t size)
{
    return [size] { return size; };
}

// Largest absolute sample over all channels, kept in double for comparison with a ceiling computed
// in double.
double peakOf (const Channels& signal)
{
    double peak = 0.0;
    for (const auto& channel : signal)
        for (const auto x : channel)
            peak = std::max (peak, static_cast<double> (std::abs (x)));
    return peak;
}

// Seeded noise far above full scale, with sparse spikes much higher still.
std::vector<float> harshMaterial (std::uint32_t seed, std::size_t n)
{
    // A generator seeded with seed + 1000 picks the spikes, separate from the noise. On average
    // about one sample in 400 is replaced by a uniform value in ±30.
    auto signal = vr::test::noise (seed, 4.0f, n);
    std::mt19937 generator (seed + 1000);
    std::uniform_real_distribution<float> spike (-30.0f, 30.0f);

    for (std::size_t i = 0; i < n; ++i)
        if (generator() % 400 == 0)
            signal[i] = spike (generator);

    return signal;
}

// Silence, quiet passages and bursts far over the ceiling in random order, so the limiter keeps
// going from rest into deep reduction and back.
std::vector<float> intermittentMaterial (std::uint32_t seed, std::size_t n)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    std::vector<float> out;
    out.reserve (n);

    while (out.size() < n)
    {
        // Each segment is 1 to 3000 samples long, and its kind, 0 to 4, is drawn separately.
        const auto length = std::size_t { 1 + generator() % 3000 };
        const auto kind = generator() % 5;

        for (std::size_t k = 0; k < length && out.size() < n; ++k)
        {
            switch (kind)
            {
                case 0: out.push_back (0.0f); break;
                case 1: out.push_back (0.3f * unit (generator)); break;
                case 2: out.push_back (0.85f * unit (generator)); break;
                case 3: out.push_back (3.0f * unit (generator)); break;
                // Kind 4 is silence with a single 8.0 sample at its midpoint: an isolated impulse.
                default: out.push_back (k == length / 2 ? 8.0f : 0.0f); break;
            }
        }
    }
    return out;
}

// The limiter's algorithm written plainly, one sample at a time with a full scan of the gain
// window: what any faster implementation has to reproduce bit for bit.
class ReferenceLimiter
{
public:
    // The window spans lookahead + 1 samples, and the release coefficient is a one-pole with a 100
    // ms time constant. The gain window and envelope history start at unity, so the running sum
    // starts at windowLength, which averages to 1.
    ReferenceLimiter (double sampleRate, std::size_t numChannels)
        : windowLength (static_cast<std::size_t> (Limiter::lookaheadSamplesFor (sampleRate)) + 1),
          releaseCoefficient (std::exp (-1.0 / (0.1 * sampleRate))),
          delayLines (numChannels, std::vector<float> (windowLength, 0.0f)),
          gainWindow (windowLength, 1.0),
          envelopeHistory (windowLength, 1.0),
          envelopeSum (static_cast<double> (windowLength))
    {
    }

    // Decibels to linear amplitude: 0 dB is 1.0, -6 dB is about 0.501.
    void setCeilingDb (float ceilingDb) { ceilingLinear = std::pow (10.0, static_cast<double> (ceilingDb) / 20.0); }
    void setEnabled (bool shouldBeEnabled) { enabled = shouldBeEnabled; }

    void process (Channels& signal, std::size_t start, std::size_t n)
    {
        for (auto i = start; i < start + n; ++i)
        {
            // Largest magnitude across channels for this sample; NaN and infinity are skipped so
            // they cannot drive the gain.
            double peak = 0.0;
            for (const auto& channel : signal)
                if (const auto m = static_cast<double> (std::abs (channel[i])); std::isfinite (m) && m > peak)
                    peak = m;

            // Gain this sample needs: for a peak of 2.0 and a ceiling of 1.0, that is 0.5; when
            // disabled or at or under the ceiling, 1.
            gainWindow[writeIndex] = enabled && peak > ceilingLinear ? ceilingLinear / peak : 1.0;
            // Lowest gain needed anywhere in the window, so a peak is known for lookahead samples
            // before it is output.
            const auto m = *std::min_element (gainWindow.begin(), gainWindow.end());
            // The envelope drops to a lower minimum at once; otherwise it rises back towards the
            // minimum, closing the gap by the release coefficient each sample.
            envelope = envelope > m ? m : m - (m - envelope) * releaseCoefficient;

            // Running sum over the window of past envelope values; dividing by windowLength gives
            // a moving average that turns a sudden drop into a straight-line ramp. After
            // windowLength samples at the new value, the average equals it exactly.
            envelopeSum = envelopeSum + envelope - envelopeHistory[writeIndex];
            envelopeHistory[writeIndex] = envelope;
            const auto applied = envelopeSum / static_cast<double> (windowLength);
            // Lowest gain applied since the last takePeakReductionDb.
            minGain = std::min (applied, minGain);

            // The slot about to be overwritten holds the input from windowLength − 1 = lookahead
            // samples ago, which is the delay.
            const auto readIndex = (writeIndex + 1) % windowLength;
            for (std::size_t ch = 0; ch < signal.size(); ++ch)
            {
                const auto delayed = delayLines[ch][readIndex];
                // Non-finite input enters the delay line as 0, so it cannot reach the output.
                delayLines[ch][writeIndex] = std::isfinite (signal[ch][i]) ? signal[ch][i] : 0.0f;
                signal[ch][i] = delayed * static_cast<float> (applied);
            }

            // Once per lap of the window, the sum is recomputed from the history, so rounding from
            // the running add and subtract cannot build up.
            if (readIndex == 0)
                envelopeSum = std::accumulate (envelopeHistory.begin(), envelopeHistory.end(), 0.0);

            writeIndex = readIndex;
        }
    }

    // Lowest applied gain in dB, floored at 1e-6 (-120 dB). Resetting to 1 makes each call cover
    // only the samples since the previous one.
    float takePeakReductionDb()
    {
        const auto db = static_cast<float> (20.0 * std::log10 (std::max (minGain, 1.0e-6)));
        minGain = 1.0;
        return db;
    }

private:
    std::size_t windowLength;
    double releaseCoefficient;
    Channels delayLines;
    std::vector<double> gainWindow;
    std::vector<double> envelopeHistory;
    double envelopeSum;
    double ceilingLinear = 1.0;
    bool enabled = true;
    std::size_t writeIndex = 0;
    double envelope = 1.0;
    double minGain = 1.0;
};
} // namespace

TEST (Limiter, LookaheadIsTwoMillisecondsRoundedAndAtLeastOneSample)
{
    struct Case
    {
        double sampleRate;
        std::int64_t expected;
    };

    // round(0.002 × rate): 88.2 gives 88, 44.1 gives 44, 1.498 gives 1, and 1.5 at 750 Hz rounds
    // up to 2.
    const Case cases[] = { { 44100.0, 88 }, { 48000.0, 96 }, { 96000.0, 192 }, { 22050.0, 44 }, { 749.0, 1 }, { 300.0, 1 }, { 750.0, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz");
        EXPECT_EQ (Limiter::lookaheadSamplesFor (c.sampleRate), c.expected);

        // The audio is delayed by exactly that much.
        Limiter limiter;
        limiter.prepare (c.sampleRate, 512, 1);
        limiter.setCeilingDb (0.0f);
        ASSERT_EQ (limiter.getLookaheadSamples(), c.expected);

        Channels impulse { std::vector<float> (400, 0.0f) };
        impulse[0][3] = 0.5f;
        const auto out = runLimiter (limiter, impulse, fixedBlocks (64));
        // 0.5 is under the 0 dB ceiling, so it passes unscaled and appears exactly lookahead
        // samples after index 3.
        EXPECT_EQ (std::find (out[0].begin(), out[0].end(), 0.5f) - out[0].begin(), 3 + c.expected);
    }
}

TEST (Limiter, ImpulseIsFadedInAStraightLineToExactlyTheCeilingThenReleased)
{
    // Channel 0 carries the impulse; channel 1 a constant 0.5, well below the ceiling, so its
    // output shows the applied gain sample by sample.
    const double rate = 44100.0;
    const std::size_t k = 100;
    const std::size_t lookahead = 88;
    // 22050 samples, half a second, follow the impulse's exit for the release checks.
    const std::size_t length = k + lookahead + 22050;

    Channels input { std::vector<float> (length, 0.0f), std::vector<float> (length, 0.5f) };
    // 2.0 against a ceiling of 1.0 needs a gain of exactly 0.5.
    input[0][k] = 2.0f;

    Limiter limiter;
    limiter.prepare (rate, 32, 2);
    limiter.setCeilingDb (0.0f);

    std::vector<float> reductionPerBlock;

    // Block by block, reading the reduction after each 32-sample call as the engine does.
    auto signal = input;
    for (std::size_t start = 0; start < length; start += 32)
    {
        const auto n = std::min<std::size_t> (32, length - start);
        float* pointers[] = { signal[0].data() + start, signal[1].data() + start };
        limiter.process (pointers, n);
        reductionPerBlock.push_back (limiter.takePeakReductionDb());
    }

    // The probe channel is a constant 0.5, so twice its output is the gain applied to that sample.
    const auto gainAt = [&] (std::size_t i) { return 2.0 * static_cast<double> (signal[1][i]); };

    for (std::size_t i = 0; i < length; ++i)
    {
        // The impulse leaves at k + 88 as 2.0 × 0.5 = 1.0 exactly; all other outputs on channel 0
        // are the delayed zeros.
        const auto expected = i == k + lookahead ? 1.0f : 0.0f;
        if (signal[0][i] != expected)
            FAIL() << "sample " << i << " is " << signal[0][i] << "; written "
                   << vr::test::writeWavForInspection ("limiter-impulse", signal, rate);
    }

    // Starting at the lookahead skips the first outputs, which are the delay line's zeros on the
    // probe channel and so show no gain.
    for (std::size_t i = lookahead; i < k; ++i)
        ASSERT_EQ (gainAt (i), 1.0) << "sample " << i;

    // 89 output samples, from just after the impulse enters up to and including its exit.
    for (std::size_t j = 0; j <= lookahead; ++j)
        ASSERT_NEAR (gainAt (k + j), 1.0 - 0.5 * static_cast<double> (j + 1) / 89.0, 1.0e-6) << "sample " << k + j;

    // Release: the distance to unity shrinks by a factor e per 100 ms and the gain only rises.
    const auto releaseSamples = static_cast<std::size_t> (0.1 * rate);
    for (std::size_t i = k + lookahead + 1; i + 1 < length; ++i)
        ASSERT_LE (gainAt (i), gainAt (i + 1)) << "sample " << i;
    // releaseSamples = 4410 (100 ms at 44.1 kHz); at each start point the remaining gap to unity
    // must shrink to 1/e over that span.
    for (const auto i : { k + 2 * lookahead + 10, k + 1000, k + 5000 })
        EXPECT_NEAR ((1.0 - gainAt (i + releaseSamples)) / (1.0 - gainAt (i)), std::exp (-1.0), 2.0e-3) << "sample " << i;

    // Reduction readings: 0 before the impulse, -6.02 dB for the call covering it, then what the
    // release has left at the start of each later call.
    const auto impulseBlock = (k + lookahead) / 32;
    // Only calls that end before sample k = 100 are checked; these see no reduction at all.
    for (std::size_t b = 0; b * 32 + 31 < k; ++b)
        EXPECT_EQ (reductionPerBlock[b], 0.0f) << "call " << b;
    EXPECT_NEAR (reductionPerBlock[impulseBlock], -6.0206, 1.0e-4);
    for (auto b = impulseBlock + 1; b < reductionPerBlock.size(); ++b)
    {
        // During release the gain rises through each call, so each later reading is the gain at
        // the call's first sample.
        ASSERT_NEAR (reductionPerBlock[b], 20.0 * std::log10 (gainAt (b * 32)), 1.0e-4) << "call " << b;
        ASSERT_LT (reductionPerBlock[b], 0.0f) << "call " << b;
        ASSERT_GT (reductionPerBlock[b], reductionPerBlock[b - 1]) << "call " << b;
    }
}

TEST (Limiter, ChannelsShareOneGain)
{
    const double rate = 48000.0;
    const std::size_t length = 24000;
    const std::uint32_t seed = 7;
    SCOPED_TRACE (testing::Message() << "seed " << seed);

    const auto loud = harshMaterial (seed, length);
    const std::vector<float> probe (length, 0.25f);
    const std::vector<float> silent (length, 0.0f);

    // Each run gets a fresh limiter with a -1 dB ceiling and 256-sample blocks, so the runs differ
    // only in their channel layout.
    const auto limit = [&] (Channels input) {
        Limiter limiter;
        limiter.prepare (rate, 256, input.size());
        limiter.setCeilingDb (-1.0f);
        return runLimiter (limiter, std::move (input), fixedBlocks (256));
    };

    const auto a = limit ({ loud, probe });
    const auto b = limit ({ probe, loud });
    const auto mono = limit ({ loud });
    const auto withSilence = limit ({ silent, loud });
    const auto lookahead = static_cast<std::size_t> (Limiter::lookaheadSamplesFor (rate));

    bool reduced = false;
    for (std::size_t i = 0; i < length; ++i)
    {
        // Either channel may carry the loud signal; the quiet one gets the very same gain.
        ASSERT_EQ (a[0][i], b[1][i]) << "sample " << i;
        ASSERT_EQ (a[1][i], b[0][i]) << "sample " << i;
        // Mono loud input and loud input next to a silent channel must give identical output: a
        // silent channel adds nothing to the shared peak.
        ASSERT_EQ (mono[0][i], withSilence[1][i]) << "sample " << i;
        ASSERT_EQ (withSilence[0][i], 0.0f) << "sample " << i;

        if (i >= lookahead)
        {
            // Probe is 0.25, so four times its output is the shared gain.
            const auto gain = a[1][i] * 4.0f;
            // Loud channel must equal its input from lookahead samples earlier, times that same
            // gain, exactly.
            ASSERT_EQ (a[0][i], loud[i - lookahead] * gain) << "sample " << i;
            // Requires that the gain fell below 0.5 at least once, so the equality above was
            // tested under real reduction.
            reduced = reduced || gain < 0.5f;
        }
    }
    EXPECT_TRUE (reduced);
}

TEST (Limiter, DisabledOrBelowTheCeilingItIsAPureDelay)
{
    const double rate = 44100.0;
    const std::size_t lookahead = 88;
    const std::size_t length = 20000;

    struct Case
    {
        const char* name;
        bool enabled;
        float amplitude;
    };

    // Disabled with noise far over the ceiling, and enabled with noise just under it; in both, the
    // output must be the input delayed.
    const Case cases[] = { { "disabled, 10 dB over", false, 3.0f }, { "enabled, below the ceiling", true, 0.99f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Limiter limiter;
        limiter.prepare (rate, 512, 2);
        limiter.setCeilingDb (0.0f);
        limiter.setEnabled (c.enabled);

        const Channels input { vr::test::noise (1, c.amplitude, length), vr::test::noise (2, c.amplitude, length) };
        const auto out = runLimiter (limiter, input, fixedBlocks (100));

        for (std::size_t ch = 0; ch < 2; ++ch)
            for (std::size_t i = 0; i < length; ++i)
                ASSERT_EQ (out[ch][i], i < lookahead ? 0.0f : input[ch][i - lookahead]) << "channel " << ch << ", sample " << i;

        EXPECT_EQ (limiter.takePeakReductionDb(), 0.0f);
    }
}

TEST (Limiter, DisablingLetsTheReleaseFinishThenPassesTheSignalUnchanged)
{
    const double rate = 44100.0;
    const std::size_t lookahead = 88;
    const std::size_t length = static_cast<std::size_t> (2.5 * rate);
    const auto input = vr::test::noise (5, 3.0f, length);

    Limiter limiter;
    limiter.prepare (rate, 512, 1);
    limiter.setCeilingDb (0.0f);

    // 8820 samples, 0.2 s of ±3 noise, leaves the limiter in deep reduction before it is disabled.
    Channels warmUp { vr::test::noise (6, 3.0f, 8820) };
    runLimiter (limiter, warmUp, fixedBlocks (512));
    EXPECT_LT (limiter.takePeakReductionDb(), -9.0f);

    limiter.setEnabled (false);
    const auto out = runLimiter (limiter, { input }, fixedBlocks (512));

    // After 2 s (20 release time constants) the gain is unity again.
    const auto settled = static_cast<std::size_t> (2.0 * rate);
    for (auto i = settled; i < length; ++i)
        ASSERT_EQ (out[0][i], input[i - lookahead]) << "sample " << i;

    // Discards the reading from the disabled pass; the next pass of the same input should report
    // no reduction left.
    limiter.takePeakReductionDb();
    runLimiter (limiter, { input }, fixedBlocks (512));
    EXPECT_NEAR (limiter.takePeakReductionDb(), 0.0f, 1.0e-6f);
}

TEST (Limiter, NoOutputSampleExceedsTheCeiling)
{
    const double rates[] = { 44100.0, 48000.0 };
    const float ceilings[] = { 0.0f, -1.0f, -6.0f, -20.5f };
    const std::uint32_t seeds[] = { 1, 31337 };

    for (const auto rate : rates)
        for (const auto ceilingDb : ceilings)
            for (const auto seed : seeds)
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, ceiling " << ceilingDb << " dB, seed " << seed);
                const auto length = static_cast<std::size_t> (0.5 * rate);
                const Channels input { harshMaterial (seed, length), intermittentMaterial (seed + 1, length) };

                Limiter limiter;
                // Largest block of 700 matches the random block sizes of 1 to 700 below.
                limiter.prepare (rate, 700, 2);
                limiter.setCeilingDb (ceilingDb);

                std::mt19937 blockSizes (seed);
                const auto out = runLimiter (limiter, input, [&] { return std::size_t { 1 + blockSizes() % 700 }; });

                const auto ceiling = std::pow (10.0, static_cast<double> (ceilingDb) / 20.0);
                const auto peak = peakOf (out);
                // Relative tolerance of 1e-6 allows for float rounding in the applied gain.
                if (peak > ceiling * (1.0 + 1.0e-6))
                {
                    const auto name = "limiter-ceiling-" + std::to_string (seed) + "-" + std::to_string (static_cast<int> (rate));
                    ADD_FAILURE() << "peak " << peak << " over the ceiling " << ceiling << "; written "
                                  << vr::test::writeWavForInspection (name, out, rate);
                }
                // Peak must also come within 10% of the ceiling, so that merely silencing the
                // output would fail.
                EXPECT_GT (peak, 0.9 * ceiling);
            }
}

TEST (Limiter, BlockBoundariesDoNotChangeTheOutput)
{
    const double rate = 44100.0;
    const std::size_t length = 44100;
    const std::uint32_t seed = 424242;
    SCOPED_TRACE (testing::Message() << "seed " << seed);

    auto speech = vr::test::speechLike (seed, rate, length);
    // Scaling by 20 drives the speech-like channel far over the -1 dB ceiling.
    for (auto& x : speech)
        x *= 20.0f;
    const Channels input { intermittentMaterial (seed, length), speech };

    const auto limit = [&] (const std::function<std::size_t()>& nextBlock) {
        Limiter limiter;
        // Prepared for a block of the whole length, so one call can process everything at once for
        // the reference.
        limiter.prepare (rate, length, 2);
        limiter.setCeilingDb (-1.0f);
        return runLimiter (limiter, input, nextBlock);
    };

    const auto reference = limit (fixedBlocks (length));

    struct Split
    {
        const char* name;
        std::function<std::size_t()> nextBlock;
    };

    std::mt19937 randomSizes (seed);
    // 89 matches the lookahead + 1 window at 44.1 kHz; the other sizes sit around and far from it.
    const Split splits[] = {
        { "1", fixedBlocks (1) },
        { "31", fixedBlocks (31) },
        { "32", fixedBlocks (32) },
        { "33", fixedBlocks (33) },
        { "1000", fixedBlocks (1000) },
        { "89", fixedBlocks (89) },
        { "random 1..1500", [&] { return std::size_t { 1 + randomSizes() % 1500 }; } },
    };

    for (const auto& split : splits)
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << split.name);
        const auto out = limit (split.nextBlock);

        for (std::size_t ch = 0; ch < 2; ++ch)
            for (std::size_t i = 0; i < length; ++i)
                if (out[ch][i] != reference[ch][i])
                {
                    // Written alongside the failing output, for side-by-side listening.
                    vr::test::writeWavForInspection ("limiter-split-reference", reference, rate);
                    FAIL() << "channel " << ch << ", sample " << i << ": " << out[ch][i] << " instead of " << reference[ch][i]
                           << "; written " << vr::test::writeWavForInspection ("limiter-split", out, rate);
                }
    }
}

TEST (Limiter, MatchesTheReferenceAlgorithmSampleForSample)
{
    const double rate = 48000.0;
    const std::size_t length = 72000;

    for (const std::uint32_t seed : { 1u, 2u, 3u })
        for (const std::size_t numChannels : { 1u, 2u })
        {
            SCOPED_TRACE (testing::Message() << numChannels << " channels, seed " << seed);
            Channels input;
            for (std::size_t ch = 0; ch < numChannels; ++ch)
                input.push_back (intermittentMaterial (seed + 100 * static_cast<std::uint32_t> (ch), length));

            Limiter limiter;
            // Largest block of 600 matches the random sizes of 1 to 600 below.
            limiter.prepare (rate, 600, numChannels);
            ReferenceLimiter reference (rate, numChannels);

            auto actual = input;
            auto expected = input;
            std::vector<float*> pointers (numChannels);
            std::mt19937 generator (seed);

            // Settings change between blocks, as the engine's setParameters may.
            for (std::size_t start = 0; start < length;)
            {
                // About one block in 20 sets enabled; two of the three outcomes enable. A separate
                // 1-in-20 draw below changes the ceiling.
                if (generator() % 20 == 0)
                {
                    const auto enabled = generator() % 3 != 0;
                    limiter.setEnabled (enabled);
                    reference.setEnabled (enabled);
                }
                if (generator() % 20 == 0)
                {
                    const auto ceilingDb = std::array { 0.0f, -1.0f, -3.0f }[generator() % 3];
                    limiter.setCeilingDb (ceilingDb);
                    reference.setCeilingDb (ceilingDb);
                }

                const auto n = std::min<std::size_t> (1 + generator() % 600, length - start);
                for (std::size_t ch = 0; ch < numChannels; ++ch)
                    pointers[ch] = actual[ch].data() + start;
                limiter.process (pointers, n);
                // Reference works in place on its own copy, over the same sample range as the
                // limiter.
                reference.process (expected, start, n);

                for (std::size_t ch = 0; ch < numChannels; ++ch)
                    for (auto i = start; i < start + n; ++i)
                        if (actual[ch][i] != expected[ch][i])
                        {
                            vr::test::writeWavForInspection ("limiter-reference-expected", expected, rate);
                            FAIL() << "channel " << ch << ", sample " << i << ": " << actual[ch][i] << " instead of "
                                   << expected[ch][i] << "; written "
                                   << vr::test::writeWavForInspection ("limiter-reference-actual", actual, rate);
                        }

                // Per-block reduction readings must match exactly as well, since both take the
                // lowest applied gain and reset.
                ASSERT_EQ (limiter.takePeakReductionDb(), reference.takePeakReductionDb()) << "block at sample " << start;
                start += n;
            }
        }
}
