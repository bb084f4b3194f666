// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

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

} // namespace vr::render
