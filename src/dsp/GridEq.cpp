// SPDX-License-Identifier: AGPL-3.0-or-later
#include "GridEq.h"

#include "SampleGuard.h"

namespace vr::dsp
{

namespace
{
constexpr double lowPeakFrequencyHz = 2000.0;
constexpr double highPeakFrequencyHz = 3000.0;
constexpr double peakQ = 1.0;
constexpr double lowPeakFullGainDb = 2.0;
constexpr double highPeakFullGainDb = 3.0;
} // namespace

void GridEq::prepare (double sampleRate, std::size_t maxBlockSize, std::size_t numChannels)
{
    lowPeak.prepare (sampleRate, maxBlockSize, numChannels);
    highPeak.prepare (sampleRate, maxBlockSize, numChannels);
    // The peaks start flat at 0 dB and disabled, so audio passes through untouched until setAmount
    // gets a positive percent.
    enabled = false;
    lowPeak.setPeaking (lowPeakFrequencyHz, peakQ, 0.0);
    highPeak.setPeaking (highPeakFrequencyHz, peakQ, 0.0);
}

void GridEq::reset() noexcept
{
    lowPeak.reset();
    highPeak.reset();
}

void GridEq::setAmount (float percent) noexcept
{
    // At 0 %, both process paths return the input untouched and leave the filter states as they
    // are.
    enabled = percent > 0.0f;
    // The full gains scale linearly: 50 % gives 1 dB at 2 kHz and 1.5 dB at 3 kHz.
    const auto a = static_cast<double> (percent) * 0.01;
    lowPeak.setPeaking (lowPeakFrequencyHz, peakQ, lowPeakFullGainDb * a);
    highPeak.setPeaking (highPeakFrequencyHz, peakQ, highPeakFullGainDb * a);
}

float GridEq::processSample (std::size_t channel, float x) noexcept
{
    if (! enabled)
        return x;

    return highPeak.processSample (channel, lowPeak.processSample (channel, x));
}

void GridEq::process (std::size_t channel, std::span<float> samples) noexcept
{
    if (! enabled)
        return;

    const auto low = lowPeak.getCoefficients();
    const auto high = highPeak.getCoefficients();
    auto& lowState = lowPeak.stateFor (channel);
    auto& highState = highPeak.stateFor (channel);
    // The loop works on local copies of the two states; they are written back after the loop so
    // that the next block continues the recursion.
    auto l = lowState;
    auto h = highState;

    // Both peaks in one loop so their recursions overlap; each narrows to float as two passes would.
    for (auto& x : samples)
    {
        // Each stage's input passes through finiteOrSilence, as it does in processSample, so a
        // non-finite value from either stage never reaches the next recursion.
        const auto lifted = static_cast<float> (Biquad::step (low, l, static_cast<double> (finiteOrSilence (x))));
        x = static_cast<float> (Biquad::step (high, h, static_cast<double> (finiteOrSilence (lifted))));
    }

    lowState = l;
    highState = h;
}

double GridEq::magnitudeDb (double frequency) const noexcept
{
    // The two peaks are in cascade, so their responses multiply and their dB magnitudes add.
    return lowPeak.magnitudeDb (frequency) + highPeak.magnitudeDb (frequency);
}

} // namespace vr::dsp
