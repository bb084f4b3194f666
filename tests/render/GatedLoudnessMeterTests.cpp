// SPDX-License-Identifier: AGPL-3.0-or-later
#include "GatedLoudnessMeter.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <ebur128.h>

#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace
{
std::optional<double> libebur128Lufs (const std::vector<std::vector<float>>& channels, double rate)
{
    const auto numChannels = channels.size();
    const auto frames = channels[0].size();
    auto* state = ebur128_init (static_cast<unsigned> (numChannels), static_cast<unsigned long> (rate), EBUR128_MODE_I);
    std::vector<float> interleaved (frames * numChannels);

    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t ch = 0; ch < numChannels; ++ch)
            interleaved[i * numChannels + ch] = channels[ch][i];

    ebur128_add_frames_float (state, interleaved.data(), frames);
    double lufs = -HUGE_VAL;
    ebur128_loudness_global (state, &lufs);
    ebur128_destroy (&state);
    return std::isfinite (lufs) ? std::optional (lufs) : std::nullopt;
}

// Fed in uneven blocks, as a render's last block and a stage's delay leave them.
std::optional<double> gatedLufs (const std::vector<std::vector<float>>& channels, double rate)
{
    vr::dsp::GatedLoudnessMeter meter;
    meter.prepare (rate, channels.size());
    const auto frames = channels[0].size();

    for (std::size_t start = 0, step = 1000; start < frames; start += step, step = step * 7 % 4093 + 1)
    {
        const auto n = std::min (step, frames - start);
        std::array<const float*, 2> from { channels[0].data() + start, channels.back().data() + start };
        meter.add ({ from.data(), channels.size() }, n);
    }

    return meter.integratedLufs();
}

// Phrases up to 14 dB apart with pauses, and a stretch far under the relative gate, so that both
// gates decide something.
std::vector<std::vector<float>> speechWithQuietStretch (double rate, std::size_t numChannels, double seconds)
{
    const auto frames = static_cast<std::size_t> (seconds * rate);
    std::vector<std::vector<float>> channels;

    for (std::size_t ch = 0; ch < numChannels; ++ch)
    {
        auto speech = vr::test::speechLike (static_cast<std::uint32_t> (7 + ch), rate, frames);

        for (std::size_t i = frames / 3; i < frames / 2; ++i)
            speech[i] *= 0.03f;

        channels.push_back (std::move (speech));
    }

    return channels;
}
} // namespace

TEST (GatedLoudnessMeter, AgreesWithLibebur128AtEveryRateAndLayout)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const std::size_t numChannels : { 1u, 2u })
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, " + std::to_string (numChannels) + " channels");
            const auto audio = speechWithQuietStretch (rate, numChannels, 12.37);
            const auto reference = libebur128Lufs (audio, rate);
            const auto ours = gatedLufs (audio, rate);

            ASSERT_TRUE (reference.has_value());
            ASSERT_TRUE (ours.has_value());
            EXPECT_NEAR (*ours, *reference, 0.001);
        }
    }
}

TEST (GatedLoudnessMeter, HasNoLoudnessForWhatNoGateLetsThrough)
{
    constexpr double rate = 48000.0;
    const std::vector<std::vector<float>> silence { std::vector<float> (static_cast<std::size_t> (rate * 2), 0.0f) };
    const std::vector<std::vector<float>> shorterThanABlock { vr::test::sine (1000.0, 0.5, rate, static_cast<std::size_t> (rate * 0.39)) };
    const std::vector<std::vector<float>> underTheAbsoluteGate { vr::test::sine (1000.0, 1.0e-4, rate, static_cast<std::size_t> (rate * 2)) };

    for (const auto* audio : { &silence, &shorterThanABlock, &underTheAbsoluteGate })
    {
        EXPECT_FALSE (gatedLufs (*audio, rate).has_value());
        EXPECT_FALSE (libebur128Lufs (*audio, rate).has_value());
    }
}
