// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Biquad.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace vr::dsp
{

// Gated integrated loudness as ITU-R BS.1770-4 defines it (K-weighting, 400 ms blocks every
// 100 ms, an absolute gate at -70 LUFS and a relative one 10 LU under the mean), for a search that
// measures the same length of audio several times, and the loudness range of EBU Tech 3342 from
// the same energies, for the rides a delivery tries. It keeps one energy per 100 ms and filters
// both channels in one loop, several times faster than libebur128, which stays the meter of
// record for what is reported; the two agree to far better than the search needs (tested).
class GatedLoudnessMeter
{
public:
    // numChannels 1 or 2; a mono channel counts as one front channel.
    void prepare (double sampleRate, std::size_t numChannels);
    void reset() noexcept;

    void add (std::span<const float* const> channels, std::size_t numSamples);

    // Empty when no 400 ms block rises above the absolute gate (silence, or shorter than a block).
    [[nodiscard]] std::optional<double> integratedLufs() const;

    // The same with each 100 ms stretch's energy multiplied by stretchScale (stretch's index): what
    // a gain that changes from stretch to stretch would leave.
    using StretchScale = std::function<double (std::size_t stretch)>;
    [[nodiscard]] std::optional<double> integratedLufs (const StretchScale& stretchScale) const;

    // The loudness of each whole 100 ms stretch in order (LUFS; -120 for silence): how the level
    // moves within a recording.
    [[nodiscard]] std::vector<double> stretchLoudnessLufs() const;

    // The samples per 100 ms stretch, the first starting with the first sample added.
    [[nodiscard]] std::size_t getSamplesPerStretch() const noexcept { return samplesPer100ms; }

    // Over 3 s blocks every second, gated at -70 LUFS and 20 LU under their mean, the spread from
    // the 10th to the 95th percentile, in the tenths of a LU libebur128's histogram counts in (so
    // that the two give the same figure). Empty where integratedLufs() is; 0 for a file too short
    // for a block.
    [[nodiscard]] std::optional<double> loudnessRangeLu() const;

private:
    // Two doubles that arithmetic treats lane by lane (the compiler's vector extension).
    using StereoLanes = double __attribute__ ((vector_size (2 * sizeof (double))));

    // Direct form I: the recursion waits only on the last output's product, not on a chain of
    // state updates, so the K-weighting runs at about twice the speed of the transposed form.
    template <typename Lanes>
    struct FilterState
    {
        Lanes x1 {}, x2 {}; // input
        Lanes y1 {}, y2 {}; // after the shelf
        Lanes z1 {}, z2 {}; // after the high-pass
    };

    // The products with the last output come last, so each recursion is one multiply and one add.
    template <typename Lanes>
    [[nodiscard]] Lanes weighted (FilterState<Lanes>& s, Lanes x) const noexcept
    {
        const auto& k = shelf;
        const auto& h = highPass;
        const Lanes y = k.b0 * x + k.b1 * s.x1 + k.b2 * s.x2 - k.a2 * s.y2 - k.a1 * s.y1;
        const Lanes z = h.b0 * y + h.b1 * s.y1 + h.b2 * s.y2 - h.a2 * s.z2 - h.a1 * s.z1;
        s = { x, s.x1, y, s.y1, z, s.z1 };
        return z;
    }

    void filterInto (std::span<const float* const> channels, std::size_t start, std::size_t n) noexcept;

    Biquad::Coefficients shelf {};
    Biquad::Coefficients highPass {};
    FilterState<double> monoState {};
    FilterState<StereoLanes> stereoState {};
    std::size_t numChannels = 1;
    std::size_t samplesPer100ms = 4800;

    std::size_t samplesInStretch = 0;
    double stretchEnergy = 0.0;
    std::vector<double> stretchEnergies; // the sum of squares of each whole 100 ms, channels summed
};

} // namespace vr::dsp
