// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Limiter.h"

#include "SampleGuard.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vr::dsp
{

std::int64_t Limiter::lookaheadSamplesFor (double sampleRate) noexcept
{
    const auto n = std::lround (0.002 * sampleRate);
    return n < 2 ? 1 : static_cast<std::int64_t> (n);
}

void Limiter::prepare (double sampleRate, std::size_t, std::size_t newNumChannels)
{
    lookaheadSamples = lookaheadSamplesFor (sampleRate);
    windowLength = static_cast<std::size_t> (lookaheadSamples) + 1;
    numChannels = newNumChannels;
    releaseCoefficient = std::exp (-1.0 / (0.1 * sampleRate));
    delayLines.assign (numChannels, std::vector<float> (windowLength, 0.0f));
    runScratch.assign (windowLength, 0.0f);
    gainWindow.prepare (windowLength);
    envelopeHistory.assign (windowLength, 1.0);
    reset();
}

void Limiter::reset() noexcept
{
    for (auto& line : delayLines)
        std::fill (line.begin(), line.end(), 0.0f);

    gainWindow.reset (1.0);
    std::fill (envelopeHistory.begin(), envelopeHistory.end(), 1.0);
    writeIndex = 0;
    envelope = 1.0;
    envelopeSum = static_cast<double> (windowLength);
    minGain = 1.0;
    unityRun = windowLength;
    cycleSum = 0.0;
}

void Limiter::setCeilingDb (float ceilingDb) noexcept
{
    ceilingLinear = std::pow (10.0, static_cast<double> (ceilingDb) / 20.0);

    ceilingAsFloatBelow = static_cast<float> (ceilingLinear);

    if (static_cast<double> (ceilingAsFloatBelow) > ceilingLinear)
        ceilingAsFloatBelow = std::nextafter (ceilingAsFloatBelow, 0.0f);
}

float Limiter::takePeakReductionDb() noexcept
{
    // log10 (1) is exactly 0: no need to call it while nothing was reduced.
    const auto reductionDb = minGain == 1.0 ? 0.0f : static_cast<float> (20.0 * std::log10 (std::max (minGain, 1.0e-6)));
    minGain = 1.0;
    return reductionDb;
}

bool Limiter::isAtRest() const noexcept
{
    return unityRun >= windowLength && envelopeSum == static_cast<double> (windowLength);
}

double Limiter::advanceEnvelope (double requiredGainValue) noexcept
{
    const auto windowMinimum = gainWindow.push (requiredGainValue);

    if (envelope > windowMinimum)
        envelope = windowMinimum;
    else
        envelope = windowMinimum - (windowMinimum - envelope) * releaseCoefficient;

    envelopeSum = envelopeSum + envelope - envelopeHistory[writeIndex];
    envelopeHistory[writeIndex] = envelope;

    // The history is rewritten in index order once per cycle, so adding each value as it is
    // written yields, at the cycle's end, exactly the in-order sum of the whole history.
    cycleSum = writeIndex == 0 ? envelope : cycleSum + envelope;

    const auto applied = envelopeSum / static_cast<double> (windowLength);
    minGain = std::min (applied, minGain);

    unityRun = requiredGainValue == 1.0 && envelope == 1.0 ? unityRun + 1 : 0;
    return applied;
}

void Limiter::process (std::span<float* const> channels, std::size_t numSamples) noexcept
{
    const auto numProcessed = std::min (numChannels, channels.size());

    // Fixed channel counts let the compiler unroll the per-channel loops; the arithmetic is the same.
    switch (numProcessed)
    {
        case 1: processChannels<1> (channels, numProcessed, numSamples); break;
        case 2: processChannels<2> (channels, numProcessed, numSamples); break;
        default: processChannels<0> (channels, numProcessed, numSamples); break;
    }
}

template <std::size_t FixedChannels>
void Limiter::processChannels (std::span<float* const> channels, std::size_t numProcessed, std::size_t numSamples) noexcept
{
    const auto count = FixedChannels > 0 ? FixedChannels : numProcessed;

    for (std::size_t i = 0; i < numSamples;)
    {
        if (isAtRest())
        {
            // Nothing to limit and nothing releasing: the full update would apply exactly 1.0 and
            // change no value, so the audio is only delayed and the window only moves on.
            if (const auto run = countUnlimited<FixedChannels> (channels, count, i, numSamples); run > 0)
            {
                delayOnly<FixedChannels> (channels, count, i, run);
                gainWindow.pushRepeated (1.0, run);
                unityRun += run;
                // Every value written in this cycle so far is 1.0, so their sum is a whole number.
                cycleSum = static_cast<double> (writeIndex);
                i += run;
                continue;
            }
        }

        const auto applied = static_cast<float> (advanceEnvelope (requiredGain (peakAt<FixedChannels> (channels, count, i))));
        const auto readIndex = writeIndex + 1 == windowLength ? std::size_t { 0 } : writeIndex + 1;

        for (std::size_t ch = 0; ch < count; ++ch)
        {
            auto* const line = delayLines[ch].data();
            const auto delayed = line[readIndex];
            line[writeIndex] = finiteOrSilence (channels[ch][i]);
            channels[ch][i] = delayed * applied;
        }

        // Resum exactly once per cycle so rounding errors of the running sum cannot accumulate.
        if (readIndex == 0)
            envelopeSum = cycleSum;

        writeIndex = readIndex;
        ++i;
    }
}

template <std::size_t FixedChannels>
double Limiter::peakAt (std::span<float* const> channels, std::size_t count, std::size_t i) const noexcept
{
    double peak = 0.0;

    for (std::size_t ch = 0; ch < (FixedChannels > 0 ? FixedChannels : count); ++ch)
    {
        const auto magnitude = static_cast<double> (std::abs (channels[ch][i]));

        // A NaN or infinite sample never sets the gain; the delay line stores it as silence.
        if (std::isfinite (magnitude) && magnitude > peak)
            peak = magnitude;
    }

    return peak;
}

template <std::size_t FixedChannels>
std::size_t Limiter::countUnlimited (std::span<float* const> channels, std::size_t count, std::size_t start,
                                     std::size_t numSamples) const noexcept
{
    if (! enabled)
        return numSamples - start;

    // A finite |x| is above the double ceiling exactly when it is above the largest float not
    // above it, so the scan can stay in single precision.
    const auto threshold = ceilingAsFloatBelow;
    auto i = start;

    for (; i < numSamples; ++i)
    {
        bool limited = false;

        for (std::size_t ch = 0; ch < (FixedChannels > 0 ? FixedChannels : count); ++ch)
        {
            const auto magnitude = std::abs (channels[ch][i]);
            limited = limited || (magnitude > threshold && magnitude <= std::numeric_limits<float>::max());
        }

        if (limited)
            break;
    }

    return i - start;
}

template <std::size_t FixedChannels>
void Limiter::delayOnly (std::span<float* const> channels, std::size_t count, std::size_t start, std::size_t run) noexcept
{
    // The same as reading and then writing the ring sample by sample, done as block copies: the
    // first L outputs come from the ring, later ones from this run's own input, and the ring
    // keeps the run's last W inputs.
    const auto L = windowLength - 1;
    const auto kept = std::min (run, windowLength);

    for (std::size_t ch = 0; ch < (FixedChannels > 0 ? FixedChannels : count); ++ch)
    {
        auto* const line = delayLines[ch].data();
        auto* const p = channels[ch] + start;

        for (std::size_t k = 0; k < run; ++k)
            p[k] = finiteOrSilence (p[k]);

        std::copy_n (p + (run - kept), kept, runScratch.data());

        if (run > L)
            std::memmove (p + L, p, (run - L) * sizeof (float));

        copyFromRing (line, (writeIndex + 1) % windowLength, p, std::min (run, L));
        copyToRing (runScratch.data(), kept, line, (writeIndex + (run - kept)) % windowLength);
    }

    writeIndex = (writeIndex + run) % windowLength;
}

void Limiter::copyFromRing (const float* ring, std::size_t from, float* destination, std::size_t n) const noexcept
{
    const auto first = std::min (n, windowLength - from);
    std::copy_n (ring + from, first, destination);
    std::copy_n (ring, n - first, destination + first);
}

void Limiter::copyToRing (const float* source, std::size_t n, float* ring, std::size_t to) const noexcept
{
    const auto first = std::min (n, windowLength - to);
    std::copy_n (source, first, ring + to);
    std::copy_n (source + first, n - first, ring);
}

} // namespace vr::dsp
