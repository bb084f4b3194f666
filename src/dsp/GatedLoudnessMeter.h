#pragma once

#include "Biquad.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace vr::dsp
{

// Gated integrated loudness as ITU-R BS.1770-4 defines it (K-weighting, 400 ms blocks every
// 100 ms, an absolute gate at -70 LUFS and a relative one 10 LU under the mean), for a search that
// measures the same length of audio several times. It keeps one energy per 100 ms and filters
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

private:
    // Direct form I: the recursion waits only on the last output's product, not on a chain of
    // state updates, so the K-weighting runs at about twice the speed of the transposed form.
    struct ChannelState
    {
        double x1 = 0.0, x2 = 0.0; // input
        double y1 = 0.0, y2 = 0.0; // after the shelf
        double z1 = 0.0, z2 = 0.0; // after the high-pass
    };

    void filterInto (std::span<const float* const> channels, std::size_t start, std::size_t n) noexcept;

    Biquad::Coefficients shelf {};
    Biquad::Coefficients highPass {};
    std::array<ChannelState, 2> states {};
    std::size_t numChannels = 1;
    std::size_t samplesPer100ms = 4800;

    std::size_t samplesInStretch = 0;
    double stretchEnergy = 0.0;
    std::vector<double> stretchEnergies; // the sum of squares of each whole 100 ms, channels summed
};

} // namespace vr::dsp
