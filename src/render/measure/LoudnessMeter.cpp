// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LoudnessMeter.h"

#include <ebur128.h>

#include <cmath>

namespace vr::render
{

namespace
{
std::optional<double> finiteOrNone (double value)
{
    return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
}
} // namespace

LoudnessMeter::LoudnessMeter (int numChannels, double sampleRate, Scope scope) : channels (numChannels)
{
    // Histogram mode lets the library keep integrated loudness and range in fixed memory however
    // long the input.
    constexpr auto loudness = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM;
    const auto modes = scope == Scope::loudnessOnly   ? loudness
                       : scope == Scope::truePeakOnly ? EBUR128_MODE_TRUE_PEAK
                                                      : loudness | EBUR128_MODE_TRUE_PEAK;

    // A non-positive channel count or rate leaves the state null. Every add is then ignored and
    // every figure comes back empty.
    if (numChannels > 0 && sampleRate > 0.0)
        state = ebur128_init (static_cast<unsigned int> (numChannels), static_cast<unsigned long> (std::lround (sampleRate)),
                              static_cast<int> (modes));
}

LoudnessMeter::~LoudnessMeter()
{
    if (state != nullptr)
        ebur128_destroy (&state);
}

void LoudnessMeter::add (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    add (buffer.getArrayOfReadPointers(), numSamples);
}

void LoudnessMeter::add (const float* const* source, int numSamples)
{
    if (state == nullptr || numSamples <= 0)
        return;

    // The library takes interleaved frames.
    interleaved.resize (static_cast<std::size_t> (numSamples * channels));

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            interleaved[static_cast<std::size_t> (i * channels + ch)] = source[ch][i];

    ebur128_add_frames_float (state, interleaved.data(), static_cast<std::size_t> (numSamples));
}

std::optional<double> LoudnessMeter::integratedLufs() const
{
    // The library reports silence as -infinity, which finiteOrNone turns into empty.
    double lufs = -HUGE_VAL;

    if (state == nullptr || ebur128_loudness_global (state, &lufs) != EBUR128_SUCCESS)
        return std::nullopt;

    return finiteOrNone (lufs);
}

std::optional<double> LoudnessMeter::loudnessRangeLu() const
{
    double range = 0.0;

    // The range is given only when an integrated loudness exists too.
    if (state == nullptr || ebur128_loudness_range (state, &range) != EBUR128_SUCCESS || ! integratedLufs())
        return std::nullopt;

    return finiteOrNone (range);
}

std::optional<double> LoudnessMeter::truePeakDbtp() const
{
    double highest = 0.0;

    // Keeps the highest linear peak over channels. A channel the library answers with an error,
    // such as on a meter built without true-peak mode, is skipped.
    for (unsigned int ch = 0; state != nullptr && ch < static_cast<unsigned int> (channels); ++ch)
    {
        double peak = 0.0;

        if (ebur128_true_peak (state, ch, &peak) == EBUR128_SUCCESS)
            highest = std::max (highest, peak);
    }

    // Linear to dB: a peak of 0.5 gives about -6.02 dBTP.
    return highest > 0.0 ? std::optional<double> (20.0 * std::log10 (highest)) : std::nullopt;
}

} // namespace vr::render
