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
// The two figures the tests compare; both are left empty when the integrated loudness comes back
// non-finite, so an input with no gated loudness carries no range either.
struct Figures
{
    std::optional<double> lufs, rangeLu;
};

// The range as the reports measure it: the histogram mode, whose ranges come in tenths of a LU
// (and whose integrated loudness too, so the loudness is compared without it).
constexpr int withRange = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM;

// Interleaves the per-channel vectors frame by frame, as libebur128 takes them, feeds everything
// in one call and reads the figures back. Every channel must hold at least as many samples as the
// first, which sets the frame count.
Figures libebur128Figures (const std::vector<std::vector<float>>& channels, double rate, int mode = withRange)
{
    const auto numChannels = channels.size();
    const auto frames = channels[0].size();
    auto* state = ebur128_init (static_cast<unsigned> (numChannels), static_cast<unsigned long> (rate), mode);
    std::vector<float> interleaved (frames * numChannels);

    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t ch = 0; ch < numChannels; ++ch)
            interleaved[i * numChannels + ch] = channels[ch][i];

    ebur128_add_frames_float (state, interleaved.data(), frames);
    // The range starts at 0.0, so a mode without EBUR128_MODE_LRA leaves it at zero; -HUGE_VAL
    // stands for "nothing passed the gates" and is turned into an empty result below.
    double lufs = -HUGE_VAL, range = 0.0;
    ebur128_loudness_global (state, &lufs);
    if ((mode & EBUR128_MODE_LRA) != 0)
        ebur128_loudness_range (state, &range);

    ebur128_destroy (&state);

    if (! std::isfinite (lufs))
        return {};

    return { lufs, range };
}

std::optional<double> libebur128Lufs (const std::vector<std::vector<float>>& channels, double rate)
{
    // Integrated mode alone, without the histogram, so the loudness is not rounded to the
    // histogram's tenths of a LU and can be held to 0.001 LU.
    return libebur128Figures (channels, rate, EBUR128_MODE_I).lufs;
}

// Fed in uneven blocks, as a render's last block and a stage's delay leave them.
Figures gatedFigures (const std::vector<std::vector<float>>& channels, double rate)
{
    vr::dsp::GatedLoudnessMeter meter;
    meter.prepare (rate, channels.size());
    const auto frames = channels[0].size();

    // Block sizes run 1000, 2908, 3985 and on (step * 7 % 4093 + 1), so each lies from 1 to 4093
    // and is never zero, and block edges fall at unrelated places from rate to rate.
    for (std::size_t start = 0, step = 1000; start < frames; start += step, step = step * 7 % 4093 + 1)
    {
        // The last block is cut to the frames left.
        const auto n = std::min (step, frames - start);
        // For mono both pointers name the one channel, and only channels.size() of them are handed
        // over; more than two channels would be read as only the first and the last.
        std::array<const float*, 2> from { channels[0].data() + start, channels.back().data() + start };
        meter.add ({ from.data(), channels.size() }, n);
    }

    return { meter.integratedLufs(), meter.loudnessRangeLu() };
}

std::optional<double> gatedLufs (const std::vector<std::vector<float>>& channels, double rate)
{
    return gatedFigures (channels, rate).lufs;
}

// Phrases up to 14 dB apart with pauses, and a stretch far under the relative gate, so that both
// gates decide something.
std::vector<std::vector<float>> speechWithQuietStretch (double rate, std::size_t numChannels, double seconds)
{
    // Truncated to whole frames; 12.37 s leaves 70 ms past the last whole 100 ms step, so the
    // meter must handle a trailing partial step.
    const auto frames = static_cast<std::size_t> (seconds * rate);
    std::vector<std::vector<float>> channels;

    for (std::size_t ch = 0; ch < numChannels; ++ch)
    {
        // A different seed per channel, so stereo is not two copies of one signal.
        auto speech = vr::test::speechLike (static_cast<std::uint32_t> (7 + ch), rate, frames);

        // The middle sixth is scaled by 0.03, about 30 dB down, far under the relative gate, while
        // the pauses in the speech give the absolute gate its work.
        for (std::size_t i = frames / 3; i < frames / 2; ++i)
            speech[i] *= 0.03f;

        channels.push_back (std::move (speech));
    }

    return channels;
}

// Stretches of speech every other one downDb down with silence between: where the range's relative
// gate falls decides what the range holds.
std::vector<std::vector<float>> phrasesApart (double rate, std::size_t numChannels, double downDb)
{
    // Stretches of 8.5 s whose last 1.5 s are silenced; odd stretches are scaled down. At 10 s:
    // stretch 1, 1.5 s in, so it is speech scaled by down; at 8 s it is silence.
    auto channels = speechWithQuietStretch (rate, numChannels, 41.3);
    const auto stretch = static_cast<std::size_t> (rate * 8.5);
    // Amplitude factor: 6 dB gives about 0.50, 24 dB about 0.063.
    const auto down = static_cast<float> (std::pow (10.0, -downDb / 20.0));

    for (auto& channel : channels)
        for (std::size_t i = 0; i < channel.size(); ++i)
            channel[i] *= (i % stretch) > static_cast<std::size_t> (rate * 7.0) ? 0.0f : (i / stretch) % 2 == 1 ? down
                                                                                                                : 1.0f;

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
            // Checked against libebur128 at three rates and both layouts, to within 0.001 LU.
            const auto audio = speechWithQuietStretch (rate, numChannels, 12.37);
            const auto reference = libebur128Lufs (audio, rate);
            const auto ours = gatedLufs (audio, rate);

            ASSERT_TRUE (reference.has_value());
            ASSERT_TRUE (ours.has_value());
            EXPECT_NEAR (*ours, *reference, 0.001);
        }
    }
}

// Silence, a burst shorter than one 400 ms block, and a sine peaking near -80 dBFS under the -70
// LUFS absolute gate: neither meter may report a loudness for any of them.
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

TEST (GatedLoudnessMeter, GivesTheLoudnessRangeLibebur128Gives)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const std::size_t numChannels : { 1u, 2u })
        {
            // At 24 dB the softer phrases lie close to where the range's relative gate falls; at 6
            // dB they lie well above it.
            for (const auto downDb : { 6.0, 24.0 })
            {
                SCOPED_TRACE (std::to_string (rate) + " Hz, " + std::to_string (numChannels) + " channels, phrases "
                              + std::to_string (downDb) + " dB apart");
                const auto audio = phrasesApart (rate, numChannels, downDb);
                const auto reference = libebur128Figures (audio, rate);
                const auto ours = gatedFigures (audio, rate);

                ASSERT_TRUE (reference.rangeLu.has_value());
                ASSERT_TRUE (ours.rangeLu.has_value());
                // Both sides quantise the range to tenths of a LU, so the two values are expected
                // to agree exactly.
                EXPECT_NEAR (*ours.rangeLu, *reference.rangeLu, 1.0e-9);
            }
        }
    }

    // Too short for a 3 s block: a loudness but no spread; silence: neither.
    constexpr double rate = 48000.0;
    // Two seconds never fill a 3 s short-term block: a loudness exists but the range is 0.0, not
    // empty.
    const std::vector<std::vector<float>> short2s { vr::test::sine (1000.0, 0.5, rate, static_cast<std::size_t> (rate * 2)) };
    EXPECT_EQ (gatedFigures (short2s, rate).rangeLu, std::optional (0.0));
    EXPECT_EQ (libebur128Figures (short2s, rate).rangeLu, std::optional (0.0));
    const std::vector<std::vector<float>> silence { std::vector<float> (static_cast<std::size_t> (rate * 5), 0.0f) };
    EXPECT_FALSE (gatedFigures (silence, rate).rangeLu.has_value());
}
