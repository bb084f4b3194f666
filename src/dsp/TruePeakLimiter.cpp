// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TruePeakLimiter.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>

namespace vr::dsp
{

namespace
{
constexpr double lookaheadSeconds = 0.005;
constexpr double releaseSeconds = 0.05;
constexpr double unityDistance = 0x1p-26;

// The zeroth-order modified Bessel function, by its series, for the Kaiser window.
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;

    for (int k = 1; k < 50; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }

    return sum;
}

using Phases = std::array<std::array<double, TruePeakLimiter::tapsPerPhase>, TruePeakLimiter::oversampling>;

// A lowpass at the original Nyquist frequency for the 4x rate, split into its four phases, each
// scaled to unity gain at DC. One tap short of filling the phases, so that its delay is a whole
// number of 4x steps and the interpolated points fall on the quarter samples, the original
// samples among them.
Phases makeInterpolator()
{
    constexpr auto length = TruePeakLimiter::oversampling * TruePeakLimiter::tapsPerPhase - 1;
    constexpr double cutoff = 0.5 / TruePeakLimiter::oversampling;
    constexpr double beta = 7.0;
    const double centre = (static_cast<double> (length) - 1.0) / 2.0;

    Phases phases {};

    for (std::size_t m = 0; m < length; ++m)
    {
        const auto t = static_cast<double> (m) - centre;
        const auto sinc = 2.0 * cutoff * (t == 0.0 ? 1.0 : std::sin (2.0 * std::numbers::pi * cutoff * t) / (2.0 * std::numbers::pi * cutoff * t));
        const auto r = t / centre;
        const auto kaiser = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
        phases[m % TruePeakLimiter::oversampling][m / TruePeakLimiter::oversampling] = sinc * kaiser;
    }

    for (auto& phase : phases)
    {
        double sum = 0.0;

        for (const auto tap : phase)
            sum += tap;

        for (auto& tap : phase)
            tap /= sum;
    }

    return phases;
}

const Phases interpolator = makeInterpolator();

// No interpolated value exceeds the largest input magnitude in its taps times this.
double largestPhaseAbsoluteSum()
{
    double largest = 0.0;

    for (const auto& phase : interpolator)
    {
        double sum = 0.0;

        for (const auto tap : phase)
            sum += std::abs (tap);

        largest = std::max (largest, sum);
    }

    return largest;
}

const double largestInterpolatorGain = largestPhaseAbsoluteSum();

// The largest sample magnitude that no interpolated value can lift over the ceiling, exactly as
// the detector decides it in double precision.
float largestQuietSample (double ceiling)
{
    const auto isQuiet = [ceiling] (float x) { return static_cast<double> (x) * largestInterpolatorGain <= ceiling; };
    auto limit = static_cast<float> (ceiling / largestInterpolatorGain);

    while (! isQuiet (limit))
        limit = std::nextafter (limit, 0.0f);

    while (isQuiet (std::nextafter (limit, std::numeric_limits<float>::max())))
        limit = std::nextafter (limit, std::numeric_limits<float>::max());

    return limit;
}
} // namespace

void TruePeakLimiter::prepare (double sampleRate, std::size_t channels, double ceilingDbtp)
{
    assert (channels == 1 || channels == 2);
    numChannels = std::clamp<std::size_t> (channels, 1, 2);
    window = lookaheadFor (sampleRate);
    ceilingLinear = std::pow (10.0, ceilingDbtp / 20.0);
    quietLimit = largestQuietSample (ceilingLinear);
    releaseCoefficient = 1.0 - std::exp (-1.0 / (releaseSeconds * sampleRate));

    for (std::size_t ch = 0; ch < numChannels; ++ch)
    {
        history[ch].assign (2 * tapsPerPhase, 0.0f);
        delayLine[ch].assign (getLatencySamples() + 1, 0.0f);
    }

    // Longer than the lookahead by the interpolator's reach on both sides: the gain then rests at
    // its lowest over every sample an interpolated peak is made of, so it scales that peak whole.
    minimumLength = window + 1 + 2 * interpolatorReach;
    minimum.prepare (minimumLength);
    heldGains.assign (window, 1.0);
    reset();
}

std::size_t TruePeakLimiter::lookaheadFor (double sampleRate) noexcept
{
    return std::max<std::size_t> (1, static_cast<std::size_t> (std::lround (lookaheadSeconds * sampleRate)));
}

void TruePeakLimiter::reset() noexcept
{
    for (std::size_t ch = 0; ch < numChannels; ++ch)
    {
        std::fill (history[ch].begin(), history[ch].end(), 0.0f);
        std::fill (delayLine[ch].begin(), delayLine[ch].end(), 0.0f);
    }

    historyPosition = 0;
    delayPosition = 0;
    loudTaps = {};
    minimum.reset (1.0);
    std::fill (heldGains.begin(), heldGains.end(), 1.0);
    heldPosition = 0;
    heldSum = static_cast<double> (window);
    gain = 1.0;
    quietSteps = minimumLength + window;
    limitedSamples = 0;
    deepestGain = 1.0;
}

double TruePeakLimiter::interpolatorBound() noexcept
{
    return largestInterpolatorGain;
}

double TruePeakLimiter::interpolatedPeak (const float* taps) noexcept
{
    double peak = 0.0;

    for (const auto& phase : interpolator)
    {
        double y = 0.0;

        for (std::size_t j = 0; j < tapsPerPhase; ++j)
            y += phase[j] * static_cast<double> (taps[tapsPerPhase - 1 - j]);

        peak = std::max (peak, std::abs (y));
    }

    return peak;
}

double TruePeakLimiter::detectPeak() const noexcept
{
    double peak = 0.0;

    // A channel whose taps are all quiet cannot decide a reduction: its values stay out.
    for (std::size_t ch = 0; ch < numChannels; ++ch)
    {
        if (loudTaps[ch] == 0)
            continue;

        // The history is written twice, so the newest tapsPerPhase samples lie in one run, oldest first.
        const auto* taps = history[ch].data() + historyPosition + 1;
        peak = std::max ({ peak, interpolatedPeak (taps), static_cast<double> (std::abs (taps[tapsPerPhase - 1 - interpolatorDelay])) });
    }

    return peak;
}

double TruePeakLimiter::releasedGain (double averaged) noexcept
{
    gain = averaged < gain ? averaged : gain + (averaged - gain) * releaseCoefficient;

    // The release only nears unity; this close, every float sample times the gain rounds back to
    // itself, so the limiter may as well be at rest.
    if (gain > 1.0 - unityDistance)
        gain = 1.0;

    return gain;
}

void TruePeakLimiter::process (std::span<float* const> channels, std::size_t numSamples) noexcept
{
    const auto used = std::min (channels.size(), numChannels);

    for (std::size_t start = 0; start < numSamples;)
    {
        const auto n = std::min<std::size_t> (numSamples - start, chunkLength);

        const auto quiet = isQuiet (channels.first (used), start, n);

        if (quiet && isWindowAtUnity())
        {
            delayOnly (channels.first (used), start, n);

            if (gain < 1.0)
                releaseDelayed (channels.first (used), start, n);
        }
        else
        {
            limit (channels.first (used), start, n, ! quiet);
        }

        start += n;
    }
}

bool TruePeakLimiter::isWindowAtUnity() const noexcept
{
    // Nothing left in the window or the average from the last reduction; the release may go on.
    return quietSteps >= minimumLength + window;
}

void TruePeakLimiter::releaseDelayed (std::span<float* const> channels, std::size_t start, std::size_t n) noexcept
{
    // What limit() would do here: every step asks for unity, so the gain only recovers.
    for (std::size_t i = start; i < start + n; ++i)
    {
        const auto applied = releasedGain (1.0);

        if (applied < 1.0 - 1.0e-9)
            ++limitedSamples;

        for (const auto channel : channels)
            channel[i] = static_cast<float> (static_cast<double> (channel[i]) * applied);
    }
}

bool TruePeakLimiter::isQuiet (std::span<float* const> channels, std::size_t start, std::size_t n) const noexcept
{
    // Compared rather than searched for the largest, so the loop vectorises; a NaN or an infinity
    // fails the comparison too, and the careful path replaces it. The history's loud samples are
    // already counted.
    unsigned int loud = 0;

    for (std::size_t ch = 0; ch < channels.size(); ++ch)
    {
        loud |= static_cast<unsigned int> (loudTaps[ch] != 0);

        for (std::size_t i = start; i < start + n; ++i)
            loud |= static_cast<unsigned int> (! (std::abs (channels[ch][i]) <= quietLimit));
    }

    return loud == 0;
}

void TruePeakLimiter::delayOnly (std::span<float* const> channels, std::size_t start, std::size_t n) noexcept
{
    const auto delayLength = delayLine[0].size();
    const auto delay = delayLength - 1;
    std::array<float, chunkLength> input {};

    for (std::size_t ch = 0; ch < channels.size(); ++ch)
    {
        auto* audio = channels[ch] + start;
        auto& line = delayLine[ch];
        std::copy (audio, audio + n, input.begin());

        // Out first what the line holds (written `delay` steps before), then this chunk's own start.
        const auto fromLine = std::min (n, delay);

        for (std::size_t j = 0, read = delayPosition + 1; j < fromLine; ++j, ++read)
            audio[j] = line[read >= delayLength ? read - delayLength : read];

        std::copy (input.begin(), input.begin() + static_cast<std::ptrdiff_t> (n - fromLine), audio + fromLine);

        // Then the line keeps the newest inputs, where step by step they would have gone.
        for (std::size_t j = n > delayLength ? n - delayLength : 0, write = (delayPosition + j) % delayLength; j < n; ++j, ++write)
            line[write >= delayLength ? write - delayLength : write] = input[j];

        for (std::size_t j = n > tapsPerPhase ? n - tapsPerPhase : 0; j < n; ++j)
        {
            const auto position = (historyPosition + 1 + j) % tapsPerPhase;
            history[ch][position] = input[j];
            history[ch][position + tapsPerPhase] = input[j];
        }
    }

    historyPosition = (historyPosition + n) % tapsPerPhase;
    delayPosition = (delayPosition + n) % delayLength;

    for (auto& count : loudTaps)
        count -= std::min (count, n);

    // Every step asked for no reduction: the window and the average stay at unity.
    minimum.pushRepeated (1.0, n);
    heldPosition = (heldPosition + n) % window;
    quietSteps += n;
}

void TruePeakLimiter::limit (std::span<float* const> channels, std::size_t start, std::size_t n, bool peaksMayExceed) noexcept
{
    const auto delayLength = delayLine[0].size();

    for (std::size_t i = start; i < start + n; ++i)
    {
        historyPosition = historyPosition + 1 == tapsPerPhase ? 0 : historyPosition + 1;

        for (std::size_t ch = 0; ch < channels.size(); ++ch)
        {
            const auto x = std::isfinite (channels[ch][i]) ? channels[ch][i] : 0.0f;
            history[ch][historyPosition] = x;
            history[ch][historyPosition + tapsPerPhase] = x;
            loudTaps[ch] = std::abs (x) <= quietLimit ? loudTaps[ch] - std::min<std::size_t> (loudTaps[ch], 1) : tapsPerPhase;
        }

        // In a quiet stretch that is still releasing, no peak can ask for a reduction.
        const auto peak = peaksMayExceed ? detectPeak() : 0.0;
        const auto required = peak > ceilingLinear ? ceilingLinear / peak : 1.0;
        quietSteps = required < 1.0 ? 0 : quietSteps + 1;

        // Every gain averaged here is at most the one the peak inside the window requires.
        const auto held = minimum.push (required);
        heldSum += held - heldGains[heldPosition];
        heldGains[heldPosition] = held;
        heldPosition = heldPosition + 1 == window ? 0 : heldPosition + 1;

        if (heldPosition == 0) // the running sum, made exact again once per window
        {
            heldSum = 0.0;

            for (const auto value : heldGains)
                heldSum += value;
        }

        const auto applied = releasedGain (std::min (1.0, heldSum / static_cast<double> (window)));

        if (applied < 1.0 - 1.0e-9)
            ++limitedSamples;

        deepestGain = std::min (deepestGain, applied);
        const auto oldest = delayPosition + 1 == delayLength ? 0 : delayPosition + 1;

        for (std::size_t ch = 0; ch < channels.size(); ++ch)
        {
            auto& line = delayLine[ch];
            line[delayPosition] = history[ch][historyPosition];
            channels[ch][i] = static_cast<float> (static_cast<double> (line[oldest]) * applied);
        }

        delayPosition = oldest;
    }
}

double TruePeakLimiter::getDeepestReductionDb() const noexcept
{
    return deepestGain < 1.0 ? 20.0 * std::log10 (std::max (deepestGain, 1.0e-6)) : 0.0;
}

} // namespace vr::dsp
