// SPDX-License-Identifier: AGPL-3.0-or-later
#include "KWeightingFilter.h"

#include "SampleGuard.h"

#include <cmath>

namespace vr::dsp
{

namespace
{
// Analog prototype constants behind BS.1770; the products with pi are the standard's shelf
// (1681.97 Hz) and high-pass (38.14 Hz) corner frequencies.
constexpr double shelfPiTimesFrequency = 5284.078578647628;
constexpr double shelfHighGain = 1.5848647011308556;
constexpr double shelfBandGain = 1.2587209302328275;
constexpr double shelfQ = 0.7071752369554196;
constexpr double highPassPiTimesFrequency = 119.8061151453059;
constexpr double highPassQ = 0.5003270373238773;
} // namespace

void KWeightingFilter::prepare (double sampleRate, std::size_t maxBlockSize, std::size_t numChannels)
{
    // Both stages are sized for the channel count before designFor installs the coefficients for
    // this rate.
    shelfStage.prepare (sampleRate, maxBlockSize, numChannels);
    highPassStage.prepare (sampleRate, maxBlockSize, numChannels);
    designFor (sampleRate);
}

void KWeightingFilter::designFor (double sampleRate) noexcept
{
    {
        // Bilinear transform with prewarping: K = tan(pi f / fs). At 48 kHz the shelf gives K ≈
        // tan(0.1101) ≈ 0.1105, so the corner lands on the analog frequency.
        const auto K = std::tan (shelfPiTimesFrequency / sampleRate);
        const auto KoverQ = K / shelfQ;
        // Every coefficient is divided by a0, so the stored denominator has a leading 1 and only
        // a1 and a2 are passed.
        const auto a0 = 1.0 + KoverQ + K * K;
        shelfStage.setCoefficients ((shelfHighGain + shelfBandGain * KoverQ + K * K) / a0,
                                    2.0 * (K * K - shelfHighGain) / a0,
                                    (shelfHighGain - shelfBandGain * KoverQ + K * K) / a0,
                                    2.0 * (K * K - 1.0) / a0,
                                    (1.0 - KoverQ + K * K) / a0);
    }
    {
        const auto K = std::tan (highPassPiTimesFrequency / sampleRate);
        const auto KoverQ = K / highPassQ;
        const auto a0 = 1.0 + KoverQ + K * K;
        // The numerator 1, -2, 1 puts a double zero at DC and is left undivided by a0, as
        // BS.1770's own high-pass coefficients are.
        highPassStage.setCoefficients (1.0, -2.0, 1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - KoverQ + K * K) / a0);
    }
}

void KWeightingFilter::reset() noexcept
{
    shelfStage.reset();
    highPassStage.reset();
}

float KWeightingFilter::processSample (std::size_t channel, float x) noexcept
{
    // Shelf first, then high-pass, the order the standard's curve is defined in.
    return highPassStage.processSample (channel, shelfStage.processSample (channel, x));
}

void KWeightingFilter::process (std::size_t channel, std::span<float> samples) noexcept
{
    const auto shelf = shelfStage.getCoefficients();
    const auto highPass = highPassStage.getCoefficients();
    // Local copies of both channel states keep the loop free of member accesses; the write-back
    // after the loop is what carries them into the next block.
    auto s = shelfStage.stateFor (channel);
    auto h = highPassStage.stateFor (channel);

    // Both stages in one loop so their recursions overlap.
    for (auto& x : samples)
        x = step (shelf, s, highPass, h, x);

    shelfStage.stateFor (channel) = s;
    highPassStage.stateFor (channel) = h;
}

double KWeightingFilter::magnitudeDb (double frequency) const noexcept
{
    // The stages are in cascade, so their dB magnitudes add.
    return shelfStage.magnitudeDb (frequency) + highPassStage.magnitudeDb (frequency);
}

} // namespace vr::dsp
