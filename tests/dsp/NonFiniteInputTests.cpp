// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Biquad.h"
#include "Bloom.h"
#include "GridEq.h"
#include "KWeightingFilter.h"
#include "LevelDetector.h"
#include "Limiter.h"
#include "LookaheadDelay.h"
#include "PeakDetector.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
// 4000 samples give 307 blocks of 13 and a last block of 9.
constexpr std::size_t blockSize = 13; // odd, so bad samples land at every position within a block

using Channels = std::vector<std::vector<float>>;

// A stage under test: prepares a fresh instance, runs it over the input and returns what it puts
// out, one value per input sample and channel. Stages that report once per block repeat that report
// for every sample of the block.
struct Stage
{
    const char* name;
    // Takes the channels by value, so each call works on its own copy and the caller's input is
    // left as it was.
    std::function<Channels (Channels)> run;
};

// Calls body (start, n) for consecutive blocks; n is blockSize except for a shorter last block.
template <typename Body>
void forEachBlock (std::size_t length, Body&& body)
{
    for (std::size_t start = 0; start < length; start += blockSize)
        body (start, std::min (blockSize, length - start));
}

Channels levelDetectorPerSample (Channels input)
{
    vr::dsp::LevelDetector detector;
    detector.prepare (rate, blockSize, 1);
    detector.setWindowMs (10.0);
    // Each sample is replaced by the level the detector returns after taking it in, so the output
    // lines up sample for sample with the input.
    for (auto& x : input[0])
        x = detector.processSample (0, x);
    return input;
}

Channels levelDetectorPerBlock (Channels input)
{
    vr::dsp::LevelDetector detector;
    detector.prepare (rate, blockSize, 1);
    detector.setWindowMs (10.0);
    auto& signal = input[0];
    // process returns one level per block; fill_n repeats it over that block so this stage, like
    // the others, yields one value per input sample.
    forEachBlock (signal.size(), [&] (std::size_t start, std::size_t n) {
        const auto level = detector.process (0, std::span<const float> (signal.data() + start, n));
        std::fill_n (signal.begin() + static_cast<std::ptrdiff_t> (start), n, level);
    });
    return input;
}

Channels peakDetector (Channels input)
{
    vr::dsp::PeakDetector detector;
    // No window is set here, so the detector runs with whatever prepare leaves.
    detector.prepare (rate, blockSize, 1);
    auto& signal = input[0];
    forEachBlock (signal.size(), [&] (std::size_t start, std::size_t n) {
        const auto level = detector.process (0, std::span<const float> (signal.data() + start, n));
        std::fill_n (signal.begin() + static_cast<std::ptrdiff_t> (start), n, level);
    });
    return input;
}

// Filters only channel 0 and takes the filter by reference, so the state carried between samples
// is the caller's instance.
template <typename Filter>
Channels perSample (Filter& filter, Channels input)
{
    for (auto& x : input[0])
        x = filter.processSample (0, x);
    return input;
}

template <typename Filter>
Channels inBlocks (Filter& filter, Channels input)
{
    auto& signal = input[0];
    forEachBlock (signal.size(), [&] (std::size_t start, std::size_t n) { filter.process (0, std::span<float> (signal.data() + start, n)); });
    return input;
}

// Returned by value; every run in the stages table calls it anew, so no two runs share filter
// state.
vr::dsp::Biquad lowPass()
{
    vr::dsp::Biquad biquad;
    biquad.prepare (rate, blockSize, 1);
    biquad.setLowPass (1000.0, 0.7);
    return biquad;
}

vr::dsp::KWeightingFilter kWeighting()
{
    vr::dsp::KWeightingFilter filter;
    filter.prepare (rate, blockSize, 1);
    return filter;
}

vr::dsp::GridEq gridEq()
{
    vr::dsp::GridEq eq;
    eq.prepare (rate, blockSize, 1);
    eq.setAmount (100.0f);
    return eq;
}

Channels lookaheadDelay (Channels input)
{
    vr::dsp::LookaheadDelay delay;
    delay.prepare (rate, blockSize, 1, 0.1);
    // A 5-sample delay under 13-sample blocks, so delayed samples cross block boundaries.
    delay.setDelaySamples (5);
    return inBlocks (delay, std::move (input));
}

Channels bloom (Channels input)
{
    vr::dsp::Bloom stage;
    stage.prepare (rate, blockSize, 1);
    for (auto& x : input[0])
        x = stage.processSample (0, x, 0.25f);
    return input;
}

Channels limiter (Channels input)
{
    vr::dsp::Limiter stage;
    // Prepared for as many channels as the run receives, which makes the stereo entry a linked
    // two-channel limiter.
    stage.prepare (rate, blockSize, input.size());
    stage.setCeilingDb (-6.0f);
    // Allocated once; each block only repoints the entries at that block's start.
    std::vector<float*> pointers (input.size());
    forEachBlock (input[0].size(), [&] (std::size_t start, std::size_t n) {
        for (std::size_t ch = 0; ch < input.size(); ++ch)
            pointers[ch] = input[ch].data() + start;
        stage.process (pointers, n);
    });
    return input;
}

const Stage stages[] = {
    { "LevelDetector per sample", levelDetectorPerSample },
    { "LevelDetector per block", levelDetectorPerBlock },
    { "PeakDetector", peakDetector },
    { "Biquad per sample", [] (Channels in) { auto f = lowPass(); return perSample (f, std::move (in)); } },
    { "Biquad per block", [] (Channels in) { auto f = lowPass(); return inBlocks (f, std::move (in)); } },
    { "KWeightingFilter per sample", [] (Channels in) { auto f = kWeighting(); return perSample (f, std::move (in)); } },
    { "KWeightingFilter per block", [] (Channels in) { auto f = kWeighting(); return inBlocks (f, std::move (in)); } },
    { "LookaheadDelay", lookaheadDelay },
    { "Limiter, mono", limiter },
    { "Limiter, stereo",
      [] (Channels in) {
          // Adds a second channel of different noise. The bad value is written only into channel
          // 0, yet every channel is compared, so a non-finite sample must not disturb the linked
          // channel either.
          in.push_back (vr::test::noise (77, 1.5f, in[0].size()));
          return limiter (std::move (in));
      } },
    { "Bloom", bloom },
    { "GridEq per sample", [] (Channels in) { auto f = gridEq(); return perSample (f, std::move (in)); } },
    { "GridEq per block", [] (Channels in) { auto f = gridEq(); return inBlocks (f, std::move (in)); } },
};
} // namespace

// A NaN or infinity from upstream counts as silence: the stage's state stays finite and from the
// next sample on it behaves exactly as if a 0 had arrived in its place.
TEST (NonFiniteInput, CountsAsSilenceForEveryStage)
{
    const std::uint32_t seed = 2718;
    const auto input = vr::test::noise (seed, 1.5f, 4000);

    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() };
    // Position 0 hits fresh state. Position 1000 is the last sample of its 13-sample block (1000 =
    // 76 * 13 + 12), and position 1006 sits 5 samples into the next block.
    const std::size_t badPositions[] = { 0, 1000, 1006 };

    for (const auto& stage : stages)
        for (const auto position : badPositions)
        {
            auto withZero = input;
            withZero[position] = 0.0f;
            // The reference with a 0 at the position is computed once and shared by all three bad
            // values.
            const auto expected = stage.run ({ withZero });

            for (const auto bad : badValues)
            {
                SCOPED_TRACE (testing::Message() << stage.name << ": " << bad << " at sample " << position << ", seed " << seed);
                auto withBad = input;
                withBad[position] = bad;
                const auto actual = stage.run ({ withBad });

                for (std::size_t ch = 0; ch < expected.size(); ++ch)
                    for (std::size_t i = 0; i < input.size(); ++i)
                        if (i != position && actual[ch][i] != expected[ch][i])
                        {
                            auto name = std::string ("non-finite-") + stage.name;
                            // Spaces and commas become dashes for the file name: "Limiter, mono"
                            // gives "non-finite-Limiter--mono".
                            std::replace_if (
                                name.begin(), name.end(), [] (char c) { return c == ' ' || c == ','; }, '-');
                            // FAIL is fatal and returns from the test, so only the first mismatch
                            // is reported and one WAV is written.
                            FAIL() << "channel " << ch << ", sample " << i << ": " << actual[ch][i] << " instead of "
                                   << expected[ch][i] << "; written " << vr::test::writeWavForInspection (name, actual, rate);
                        }
            }
        }
}
