// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TargetLearner.h"

#include <algorithm>
#include <cmath>

namespace vr::dsp
{

void TargetLearner::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    state = State::Idle;
    clearCounters();
}

void TargetLearner::start (double seconds) noexcept
{
    state = State::Learning;
    // At least one sample is required, so a zero or negative duration still waits for one counted
    // sub-block; 2 s at 48000 Hz needs 96000 samples.
    requiredSamples = std::max (seconds * sampleRate, 1.0);
    clearCounters();
}

void TargetLearner::cancel() noexcept
{
    state = State::Idle;
    clearCounters();
}

void TargetLearner::clearCounters() noexcept
{
    countedSamples = 0.0;
    energySum = 0.0;
}

void TargetLearner::addSubBlock (float levelDb, bool active, std::size_t numSamples) noexcept
{
    // Inactive or non-finite sub-blocks are skipped whole, so pauses add neither energy nor
    // progress.
    if (! std::isfinite (levelDb) || ! active || state != State::Learning)
        return;

    const auto samples = static_cast<double> (numSamples);
    // The dB level becomes power weighted by its length: -20 dB over 32 samples adds 0.01 × 32 =
    // 0.32.
    energySum += std::pow (10.0, static_cast<double> (levelDb) / 10.0) * samples;
    countedSamples += samples;

    if (countedSamples >= requiredSamples)
    {
        // The sub-block that crosses the requirement is counted whole, so the average may cover
        // slightly more than asked.
        learnedDb = static_cast<float> (10.0 * std::log10 (energySum / countedSamples));
        state = State::Done;
    }
}

float TargetLearner::getProgress() const noexcept
{
    if (state == State::Done)
        return 1.0f;

    if (state == State::Learning && requiredSamples > 0.0)
        return static_cast<float> (std::min (countedSamples / requiredSamples, 1.0));

    return 0.0f;
}

void TargetLearner::acknowledge() noexcept
{
    if (state == State::Done)
        state = State::Idle;
}

} // namespace vr::dsp
