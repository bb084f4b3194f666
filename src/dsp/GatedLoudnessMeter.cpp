// SPDX-License-Identifier: AGPL-3.0-or-later
#include "GatedLoudnessMeter.h"

#include "KWeightingFilter.h"
#include "ScopedFlushToZero.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace vr::dsp
{

namespace
{
constexpr double absoluteGateLufs = -70.0;
constexpr double relativeGateLu = -10.0;
constexpr std::size_t stretchesPerBlock = 4;

// BS.1770's offset between mean square energy and LUFS.
double lufsOf (double energy)
{
    return -0.691 + 10.0 * std::log10 (energy);
}

double energyOf (double lufs)
{
    return std::pow (10.0, (lufs + 0.691) / 10.0);
}
} // namespace

void GatedLoudnessMeter::prepare (double sampleRate, std::size_t channels)
{
    assert (channels == 1 || channels == 2);
    numChannels = std::clamp<std::size_t> (channels, 1, 2);
    // Rounded as libebur128 rounds it, so the blocks fall on the same samples.
    samplesPer100ms = (static_cast<std::size_t> (std::lround (sampleRate)) + 5) / 10;

    KWeightingFilter weighting;
    weighting.prepare (sampleRate, 1, 1);
    shelf = weighting.getShelfStage().getCoefficients();
    highPass = weighting.getHighPassStage().getCoefficients();
    reset();
}

void GatedLoudnessMeter::reset() noexcept
{
    monoState = {};
    stereoState = {};
    samplesInStretch = 0;
    stretchEnergy = 0.0;
    stretchEnergies.clear();
}

void GatedLoudnessMeter::add (std::span<const float* const> channels, std::size_t numSamples)
{
    assert (channels.size() >= numChannels);
    const ScopedFlushToZero flushToZero;

    for (std::size_t start = 0; start < numSamples;)
    {
        const auto n = std::min (numSamples - start, samplesPer100ms - samplesInStretch);
        filterInto (channels, start, n);
        start += n;
        samplesInStretch += n;

        if (samplesInStretch == samplesPer100ms)
        {
            stretchEnergies.push_back (stretchEnergy);
            stretchEnergy = 0.0;
            samplesInStretch = 0;
        }
    }
}

void GatedLoudnessMeter::filterInto (std::span<const float* const> channels, std::size_t start, std::size_t n) noexcept
{
    const auto finite = [] (float x) { return static_cast<double> (std::isfinite (x) ? x : 0.0f); };
    double sum = 0.0;

    if (numChannels == 2)
    {
        // Both channels as the two lanes of one vector: one instruction does each step for both.
        auto s = stereoState;

        for (std::size_t i = start; i < start + n; ++i)
        {
            const auto z = weighted (s, StereoLanes { finite (channels[0][i]), finite (channels[1][i]) });
            const auto squares = z * z;
            sum += squares[0] + squares[1];
        }

        stereoState = s;
    }
    else
    {
        auto s = monoState;

        for (std::size_t i = start; i < start + n; ++i)
        {
            const auto z = weighted (s, finite (channels[0][i]));
            sum += z * z;
        }

        monoState = s;
    }

    stretchEnergy += sum;
}

std::optional<double> GatedLoudnessMeter::integratedLufs() const
{
    const auto blockLength = static_cast<double> (stretchesPerBlock * samplesPer100ms);
    const auto absoluteGate = energyOf (absoluteGateLufs);
    std::vector<double> blocks;

    for (std::size_t i = 0; i + stretchesPerBlock <= stretchEnergies.size(); ++i)
    {
        double sum = 0.0;

        for (std::size_t k = 0; k < stretchesPerBlock; ++k)
            sum += stretchEnergies[i + k];

        if (const auto energy = sum / blockLength; energy >= absoluteGate)
            blocks.push_back (energy);
    }

    if (blocks.empty())
        return std::nullopt;

    double sum = 0.0;

    for (const auto energy : blocks)
        sum += energy;

    const auto relativeGate = sum / static_cast<double> (blocks.size()) * std::pow (10.0, relativeGateLu / 10.0);
    double gatedSum = 0.0;
    std::size_t gatedCount = 0;

    for (const auto energy : blocks)
    {
        if (energy >= relativeGate)
        {
            gatedSum += energy;
            ++gatedCount;
        }
    }

    if (gatedCount == 0)
        return std::nullopt;

    return lufsOf (gatedSum / static_cast<double> (gatedCount));
}

} // namespace vr::dsp
