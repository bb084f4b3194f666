// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace vr::dsp
{

// Averages the vocal's level (as power) over a set amount of active singing and offers the result
// as a new target. Pauses and breaths neither count nor advance the progress.
class TargetLearner
{
public:
    enum class State : std::int32_t
    {
        Idle = 0,
        Learning = 1,
        Done = 2
    };

    void prepare (double sampleRate) noexcept;

    // Starts over when already learning.
    void start (double seconds) noexcept;
    void cancel() noexcept;

    void addSubBlock (float levelDb, bool active, std::size_t numSamples) noexcept;

    // 0 when idle, the counted fraction while learning, 1 when done.
    [[nodiscard]] float getProgress() const noexcept;

    // Leaves Done for Idle; the learned level stays readable.
    void acknowledge() noexcept;

    [[nodiscard]] State getState() const noexcept { return state; }
    [[nodiscard]] float getLearnedDb() const noexcept { return learnedDb; }

private:
    void clearCounters() noexcept;

    double sampleRate = 44100.0;
    State state = State::Idle;
    double requiredSamples = 0.0;
    double countedSamples = 0.0;
    double energySum = 0.0;
    float learnedDb = -18.0f;
};

} // namespace vr::dsp
