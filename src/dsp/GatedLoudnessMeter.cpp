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
constexpr double rangeGateLu = -20.0;
constexpr std::size_t stretchesPerShortTermBlock = 30, stretchesPerShortTermStep = 10;
constexpr std::size_t tenthsOfRange = 1000; // -70 to +30 LUFS

// BS.1770's offset between mean square energy and LUFS.
double lufsOf (double energy)
{
    return -0.691 + 10.0 * std::log10 (energy);
}

double energyOf (double lufs)
{
    return std::pow (10.0, (lufs + 0.691) / 10.0);
}

// Short-term loudness is counted in tenths of a LU from the absolute gate up, each standing for the
// energy of its middle, and placed by comparing energies with the tenths' edges, as libebur128's
// histogram does (so that the two give the same range to the last tenth).
using TenthCounts = std::array<std::size_t, tenthsOfRange>;

const std::array<double, tenthsOfRange + 1>& tenthEdges()
{
    static const auto edges = [] {
        std::array<double, tenthsOfRange + 1> e {};
        for (std::size_t t = 0; t <= tenthsOfRange; ++t)
            e[t] = energyOf (absoluteGateLufs + static_cast<double> (t) / 10.0);
        return e;
    }();
    return edges;
}

double middleEnergyOf (std::size_t tenth)
{
    return energyOf (absoluteGateLufs + (static_cast<double> (tenth) + 0.5) / 10.0);
}

// The tenth holding an energy at or over the absolute gate (the loudest tenth holds all louder).
std::size_t tenthOf (double energy)
{
    const auto& edges = tenthEdges();
    const auto above = std::upper_bound (edges.begin(), edges.end(), energy);
    return std::min (tenthsOfRange - 1, static_cast<std::size_t> (std::max<std::ptrdiff_t> (0, above - edges.begin() - 1)));
}

// The first tenth at or over the relative gate: 20 LU under the mean energy of every block counted.
std::size_t firstTenthOverRangeGate (const TenthCounts& counts, std::size_t blocks)
{
    double power = 0.0;

    for (std::size_t t = 0; t < tenthsOfRange; ++t)
        power += static_cast<double> (counts[t]) * middleEnergyOf (t);

    const auto gate = power / static_cast<double> (blocks) * std::pow (10.0, rangeGateLu / 10.0);

    if (gate < tenthEdges().front())
        return 0;

    const auto first = tenthOf (gate);
    return gate > middleEnergyOf (first) ? first + 1 : first;
}

// The spread from the 10th to the 95th percentile of the blocks from the first tenth on, in LU.
double spreadFrom (const TenthCounts& counts, std::size_t first)
{
    std::size_t gated = 0;

    for (auto t = first; t < tenthsOfRange; ++t)
        gated += counts[t];

    if (gated == 0)
        return 0.0;

    // The tenth holding the block of each rank, counted from the quietest over the gate.
    const auto tenthOfRank = [&] (double percentile) {
        const auto rank = static_cast<std::size_t> (static_cast<double> (gated - 1) * percentile + 0.5);
        std::size_t below = 0;
        auto t = first;

        for (; t < tenthsOfRange; ++t)
            if ((below += counts[t]) > rank)
                break;

        return t;
    };

    return static_cast<double> (tenthOfRank (0.95) - tenthOfRank (0.10)) / 10.0;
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
    return integratedLufs (nullptr);
}

std::optional<double> GatedLoudnessMeter::integratedLufs (const StretchScale& stretchScale) const
{
    const auto blockLength = static_cast<double> (stretchesPerBlock * samplesPer100ms);
    const auto absoluteGate = energyOf (absoluteGateLufs);
    std::vector<double> blocks;

    for (std::size_t i = 0; i + stretchesPerBlock <= stretchEnergies.size(); ++i)
    {
        double sum = 0.0;

        for (std::size_t k = 0; k < stretchesPerBlock; ++k)
            sum += stretchScale ? stretchEnergies[i + k] * stretchScale (i + k) : stretchEnergies[i + k];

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

std::optional<double> GatedLoudnessMeter::loudnessRangeLu() const
{
    if (! integratedLufs())
        return std::nullopt;

    // 3 s blocks every second, those at or over the absolute gate counted by their tenth.
    const auto blockLength = static_cast<double> (stretchesPerShortTermBlock * samplesPer100ms);
    const auto absoluteGate = tenthEdges().front();
    TenthCounts counts {};
    std::size_t blocks = 0;

    for (auto end = stretchesPerShortTermBlock; end <= stretchEnergies.size(); end += stretchesPerShortTermStep)
    {
        double sum = 0.0;

        for (auto i = end - stretchesPerShortTermBlock; i < end; ++i)
            sum += stretchEnergies[i];

        if (const auto energy = sum / blockLength; energy >= absoluteGate)
        {
            ++counts[tenthOf (energy)];
            ++blocks;
        }
    }

    return blocks == 0 ? 0.0 : spreadFrom (counts, firstTenthOverRangeGate (counts, blocks));
}

std::vector<double> GatedLoudnessMeter::stretchLoudnessLufs() const
{
    std::vector<double> lufs;
    lufs.reserve (stretchEnergies.size());

    for (const auto energy : stretchEnergies)
        lufs.push_back (energy > 0.0 ? std::max (-120.0, lufsOf (energy / static_cast<double> (samplesPer100ms))) : -120.0);

    return lufs;
}

} // namespace vr::dsp
