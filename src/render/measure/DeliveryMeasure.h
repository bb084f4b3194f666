// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cmath>
#include <optional>
#include <span>

namespace vr::render
{

// What a delivery brings to its target: integrated loudness (ITU-R BS.1770, LUFS) for podcasts,
// streaming and broadcast; the plain RMS of the whole file (dB, every channel's samples alike) for
// the audiobook stores, which measure that.
enum class DeliveryMeasure
{
    loudness,
    rms
};

[[nodiscard]] constexpr const char* unitOf (DeliveryMeasure measure) noexcept
{
    return measure == DeliveryMeasure::rms ? "dB RMS" : "LUFS";
}

// What leaves a delivery more room between its loudness and its ceiling, for advice: the audiobook
// stores fix both, so there only a voice whose peaks stand less far above it does.
[[nodiscard]] constexpr const char* moreRoomFor (DeliveryMeasure measure) noexcept
{
    return measure == DeliveryMeasure::rms ? "a voice whose peaks are compressed before the ride (the stores fix the audiobook's level and ceiling)"
                                           : "a lower --loudness or a higher --true-peak";
}

// The sum of the squares of the samples: what an RMS is made of, in double so that an hour of
// samples adds up without losing the quiet ones.
[[nodiscard]] inline double energyOf (std::span<const float> samples) noexcept
{
    auto energy = 0.0;

    for (const auto x : samples)
        energy += static_cast<double> (x) * x;

    return energy;
}

// The RMS in dB of count samples whose squares sum to energy; empty for silence.
[[nodiscard]] inline std::optional<double> rmsDbOf (double energy, double count) noexcept
{
    return energy > 0.0 && count > 0.0 ? std::optional (10.0 * std::log10 (energy / count)) : std::nullopt;
}

} // namespace vr::render
