// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "LevelHistogram.h"
#include "LimiterReach.h"
#include "RideColumns.h"
#include "RiderEngine.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

class TolvaneProcessor;

namespace vr::render
{

// What a render's ride shows, gathered as the engine's observations arrive (one per 32 samples of
// the input) and kept in a size that does not grow with the file: the gain's range, the limiter's
// time, the plot's columns; the lane, if asked for, is written as it comes.
class RideTrace
{
public:
    using Observation = vr::dsp::RiderEngine::Observation;

    // The latency: the updates of the render's tail, which reach the lane only.
    RideTrace (double sampleRate, juce::int64 inputLength, int latencySamples = 0);

    // The applied gain as lines of seconds,dB, one per update, at the time of the audio it was
    // applied to (the input's timeline, as a host's lane lies beside the recording; the first
    // line may lie just before 0): the ride parameter's lane at full resolution. Set before the
    // first drain; the stream must outlive the render.
    void writeLaneTo (juce::OutputStream& lane);

    // Takes what the processor queued since the last call; updates past the tail are dropped.
    void drain (TolvaneProcessor& processor);

    [[nodiscard]] double durationSeconds() const noexcept { return static_cast<double> (length) / sampleRate; }

    // Lowest and highest applied gain while the input was read, dB.
    [[nodiscard]] std::pair<float, float> gainRangeDb() const noexcept;

    // Time during which the limiter reduced by more than 0.1 dB.
    [[nodiscard]] double limiterSeconds() const noexcept;

    // The idle threshold the ride holds under; before the first drain.
    void setIdleThreshold (float thresholdDb) noexcept { idleThreshold = thresholdDb; }
    [[nodiscard]] float idleThresholdDb() const noexcept { return idleThreshold; }

    // Time during which the input stood at or over the idle threshold: the ride was free to move.
    [[nodiscard]] double activeSeconds() const noexcept;

    // How far the input's 100 ms levels spread while over the idle threshold (10th to 90th
    // percentile): speech's over 10 dB and more, noise's, hum's or a tone's over a few tenths.
    // Empty with less than a second over the threshold.
    [[nodiscard]] std::optional<double> levelMovementDb() const;

    [[nodiscard]] const RideColumns& columns() const noexcept { return picture; }

    // A conversation's voice: the time its ride held while another voice led.
    [[nodiscard]] double heldSeconds() const noexcept;

    // The voice's own passages (100 ms over the idle threshold with no other voice leading), as
    // their levels spread before and after the ride (10th to 90th percentile); empty with less than
    // a second of them.
    struct OwnSpread
    {
        double beforeDb = 0.0, afterDb = 0.0;
    };
    [[nodiscard]] std::optional<OwnSpread> ownSpreadDb() const;

    // Both limiters' reach over what the render writes (after the latency, to the tail's end).
    [[nodiscard]] const LimiterReach& limiterReach() const noexcept { return reach; }

private:
    void take (const Observation& observation);
    void addToStretch (float inputDb);
    // The gain of update i applies to the input of update i less the latency.
    void addToOwnStretch (std::size_t index, const Observation& observation);
    void writeLaneLine (std::size_t index, float gainDb);

    double sampleRate;
    juce::int64 length;
    int latency;
    std::size_t inputUpdates, capacity;
    std::size_t received = 0, limiting = 0, active = 0;
    float idleThreshold = -120.0f;
    float lowestGainDb = 0.0f, highestGainDb = 0.0f;
    RideColumns picture;
    LimiterReach reach;
    std::size_t updatesPerStretch = 1, updatesInStretch = 0;
    double stretchEnergy = 0.0;
    LevelHistogram stretchLevels;
    std::size_t held = 0;
    std::vector<Observation> delayedInputs; // the last latency's worth of updates, by index
    std::size_t ownUpdates = 0;
    double ownEnergyBefore = 0.0, ownEnergyAfter = 0.0;
    bool ownStretchHeld = false;
    LevelHistogram ownBefore, ownAfter;
    juce::OutputStream* lane = nullptr;
};

} // namespace vr::render
