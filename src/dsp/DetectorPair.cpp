// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DetectorPair.h"

#include <array>
#include <cassert>
#include <cfloat>
#include <cstdint>

namespace vr::dsp
{

namespace
{
// Two doubles, one per channel: GCC's vector extension lowers each operation to one SSE2
// instruction doing the scalar operation in both lanes.
using Double2 = double __attribute__ ((vector_size (16)));

// Puts one scalar in both lanes.
Double2 splat (double v) noexcept { return Double2 { v, v }; }

// Clears the sign bits: one instruction, where a compare and select would take five.
Double2 magnitude (Double2 v) noexcept
{
    using Bits2 = std::uint64_t __attribute__ ((vector_size (16)));
    // Every bit but bit 63, the sign bit of a double.
    constexpr auto allButSign = ~(std::uint64_t { 1 } << 63);
    return reinterpret_cast<Double2> (reinterpret_cast<Bits2> (v) & Bits2 { allButSign, allButSign });
}

// A NaN or infinite sample counts as silence.
Double2 finiteOrSilence (Double2 v) noexcept { return magnitude (v) <= splat (static_cast<double> (FLT_MAX)) ? v : splat (0.0); }

// Narrows to float and widens again, as a float output handed to the next stage would be.
Double2 throughFloat (Double2 v) noexcept
{
    using Float2 = float __attribute__ ((vector_size (8)));
    // Rounds each lane to float precision.
    return __builtin_convertvector(__builtin_convertvector(v, Float2), Double2);
}

// The state of the filter, level and peak stages for both channels, with lane 0 for the first
// channel and lane 1 for the second.
struct Lanes
{
    Double2 shelfS1, shelfS2, highPassS1, highPassS2, meanSquare, envelope;
};

// The two flags are resolved at compile time, so each of the four variants that run selects
// carries no per-sample branch on them.
template <bool KWeighted, bool WithPeak>
void runLanes (const float* in0, const float* in1, std::size_t count, Lanes& lanes, const Biquad::Coefficients& shelf,
               const Biquad::Coefficients& highPass, double levelCoefficient, double release) noexcept
{
    const auto sb0 = splat (shelf.b0), sb1 = splat (shelf.b1), sb2 = splat (shelf.b2);
    const auto sa1 = splat (shelf.a1), sa2 = splat (shelf.a2);
    // The high-pass numerator is 1, -2, 1: multiplying by it is exact, so it is written as the
    // additions it equals, which frees registers for the states.
    const auto ha1 = splat (highPass.a1), ha2 = splat (highPass.a2);
    const auto c = splat (levelCoefficient);
    const auto r = splat (release);
    // A local copy lets the states live in registers, and they are written back once after the
    // loop.
    auto l = lanes;

    for (std::size_t k = 0; k < count; ++k)
    {
        // Without a second channel, lane 1 reads 0.
        const auto x = finiteOrSilence (Double2 { static_cast<double> (in0[k]), static_cast<double> (in1 != nullptr ? in1[k] : 0.0f) });

        if constexpr (WithPeak)
        {
            // Peak hold with exponential release: with r = 0.999, an envelope of 0.5 decays to
            // 0.4995, and a sample of magnitude 0.6 lifts it to 0.6.
            const auto m = magnitude (x);
            const auto decayed = l.envelope * r;
            l.envelope = m > decayed ? m : decayed;
        }

        auto measured = x;

        if constexpr (KWeighted)
        {
            const auto y = sb0 * x + l.shelfS1;
            l.shelfS1 = sb1 * x - sa1 * y + l.shelfS2;
            l.shelfS2 = sb2 * x - sa2 * y;

            // The shelf output is rounded and checked as a float hand-off would be, keeping this
            // path in step with running the stages one by one.
            const auto shelved = finiteOrSilence (throughFloat (y));
            const auto z = shelved + l.highPassS1;
            // With b0 = b2 = 1 and b1 = −2, this is the transposed direct form II step written
            // without multiplying by the numerator.
            l.highPassS1 = -(shelved + shelved) - ha1 * z + l.highPassS2;
            l.highPassS2 = shelved - ha2 * z;
            measured = throughFloat (z);
        }

        // One-pole mean square: ms moves toward measured² by the fraction c each sample.
        l.meanSquare = l.meanSquare + (measured * measured - l.meanSquare) * c;
    }

    lanes = l;
}
} // namespace

// Gathers each present channel's state from the stages, runs the chosen variant, then scatters the
// state back. The stages are up to date only after the call returns.
void DetectorPair::run (const float* const* inputs, std::size_t first, std::size_t second, std::size_t offset,
                        std::size_t count, bool kWeighted, Stages stages) noexcept
{
    const std::array<std::size_t, 2> channels { first, second };
    Lanes lanes {};

    // The absent lane computes on silence and is thrown away.
    for (std::size_t lane = 0; lane < 2; ++lane)
    {
        const auto ch = channels[lane];

        if (ch == noChannel)
            continue;

        const auto& shelfState = stages.filter.shelfStateFor (ch);
        const auto& highPassState = stages.filter.highPassStateFor (ch);
        lanes.shelfS1[lane] = shelfState.s1;
        lanes.shelfS2[lane] = shelfState.s2;
        lanes.highPassS1[lane] = highPassState.s1;
        lanes.highPassS2[lane] = highPassState.s2;
        lanes.meanSquare[lane] = stages.level.meanSquareFor (ch);

        if (stages.peak != nullptr)
            lanes.envelope[lane] = stages.peak->envelopeFor (ch);
    }

    const auto* in0 = inputs[first] + offset;
    const auto* in1 = second == noChannel ? nullptr : inputs[second] + offset;
    const auto shelf = stages.filter.getShelfStage().getCoefficients();
    const auto highPass = stages.filter.getHighPassStage().getCoefficients();
    // Guards the shortcut in runLanes, which assumes this exact numerator.
    assert (highPass.b0 == 1.0 && highPass.b1 == -2.0 && highPass.b2 == 1.0);
    const auto levelCoefficient = stages.level.getCoefficient();
    // Without a peak stage, the release value is passed but never read.
    const auto release = stages.peak != nullptr ? stages.peak->getReleaseCoefficient() : 0.0;

    if (kWeighted)
    {
        if (stages.peak != nullptr)
            runLanes<true, true> (in0, in1, count, lanes, shelf, highPass, levelCoefficient, release);
        else
            runLanes<true, false> (in0, in1, count, lanes, shelf, highPass, levelCoefficient, release);
    }
    else
    {
        if (stages.peak != nullptr)
            runLanes<false, true> (in0, in1, count, lanes, shelf, highPass, levelCoefficient, release);
        else
            runLanes<false, false> (in0, in1, count, lanes, shelf, highPass, levelCoefficient, release);
    }

    // Only present lanes are written back, so a channel that is absent keeps its state untouched.
    for (std::size_t lane = 0; lane < 2; ++lane)
    {
        const auto ch = channels[lane];

        if (ch == noChannel)
            continue;

        stages.filter.shelfStateFor (ch) = { lanes.shelfS1[lane], lanes.shelfS2[lane] };
        stages.filter.highPassStateFor (ch) = { lanes.highPassS1[lane], lanes.highPassS2[lane] };
        stages.level.meanSquareFor (ch) = lanes.meanSquare[lane];

        if (stages.peak != nullptr)
            stages.peak->envelopeFor (ch) = lanes.envelope[lane];
    }
}

} // namespace vr::dsp
