// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RideTrace.h"

#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace vr::render
{

namespace
{
// One update covers one sub-block of the engine. The counts below rely on this being 32 samples.
constexpr auto updateSize = vr::dsp::RiderEngine::subBlockSize;
}

// At 48 kHz, 48000 samples with a latency of 100 give 1500 input updates, a capacity of 1504, a
// gain delay of 3 updates, 150 updates per 100 ms stretch, and a ring of 4 observations.
RideTrace::RideTrace (double rate, juce::int64 inputLength, int latencySamples)
    : sampleRate (rate),
      length (inputLength),
      latency (std::max (0, latencySamples)),
      inputUpdates (static_cast<std::size_t> ((inputLength + 31) / 32)),
      capacity (static_cast<std::size_t> ((inputLength + latency + 31) / 32)),
      picture (inputUpdates, static_cast<std::size_t> (latency) / updateSize),
      updatesPerStretch (std::max<std::size_t> (1, static_cast<std::size_t> (std::lround (rate * 0.1 / updateSize)))),
      delayedInputs (static_cast<std::size_t> (latency) / updateSize + 1)
{
}

void RideTrace::writeLaneTo (juce::OutputStream& stream)
{
    // Only a pointer is kept, and the header is written at once, so the stream must be set and
    // alive before any update arrives.
    lane = &stream;
    *lane << "seconds,gainDb\n";
}

void RideTrace::drain (TolvaneProcessor& processor)
{
    auto& queue = processor.getObservationQueue();
    const auto& buffer = processor.getObservationBuffer();
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // The queue's ready items can wrap around the end of the buffer, so they come as two ranges,
    // the second of which may be empty.
    queue.prepareToRead (queue.getNumReady(), start1, size1, start2, size2);

    // Once capacity is reached, the loop takes nothing more. All ready items are still marked
    // read, so the surplus is dropped rather than kept for the next call.
    for (const auto& [start, size] : { std::pair { start1, size1 }, std::pair { start2, size2 } })
        for (int i = start; i < start + size && received < capacity; ++i)
            take (buffer[static_cast<std::size_t> (i)]);

    queue.finishedRead (size1 + size2);
}

void RideTrace::take (const Observation& observation)
{
    const auto index = received++;

    if (index < inputUpdates)
    {
        // The first input update starts the range. Without this, the 0 dB start would always stay
        // inside it.
        lowestGainDb = index == 0 ? observation.gainDb : std::min (lowestGainDb, observation.gainDb);
        highestGainDb = index == 0 ? observation.gainDb : std::max (highestGainDb, observation.gainDb);
        // An update counts as limiting only when its reduction is deeper than 0.1 dB.
        limiting += observation.reductionDb < -0.1f ? 1 : 0;
        active += observation.inputDb >= idleThreshold ? 1 : 0;
        held += observation.heldForOtherVoice ? 1 : 0;
        addToStretch (observation.inputDb);
        picture.add (index, observation);
    }

    // Tail updates go on here, because their gains reach the input's last updates.
    addToOwnStretch (index, observation);

    // Updates before the latency's worth carry the output that comes ahead of the input's first
    // sample. The reach counts only the updates after them.
    if (index >= static_cast<std::size_t> (latency) / updateSize)
        reach.add (observation.reductionDb, observation.outputPeakDb);

    writeLaneLine (index, observation.gainDb);
}

// Update i is applied to the output from sample 32 i, which the latency puts at 32 i - latency of
// the input; the lane starts with the last update before the input's first sample.
void RideTrace::writeLaneLine (std::size_t index, float gainDb)
{
    if (lane == nullptr || index < static_cast<std::size_t> (latency) / updateSize)
        return;

    // With a latency of 100 samples at 48 kHz, the first line is update 3, at (96 - 100) / 48000,
    // about -0.00008 s.
    const auto seconds = (static_cast<double> (index * updateSize) - latency) / sampleRate;
    *lane << juce::String (seconds, 7) << "," << juce::String (gainDb, 5) << "\n";
}

std::pair<float, float> RideTrace::gainRangeDb() const noexcept
{
    return { lowestGainDb, highestGainDb };
}

double RideTrace::limiterSeconds() const noexcept
{
    // Each limiting update stands for 32 samples: 1500 of them at 48 kHz make 1 s.
    return static_cast<double> (limiting) * (static_cast<double> (updateSize) / sampleRate);
}

// The input's level over 100 ms, as the mean of its energy.
void RideTrace::addToStretch (float inputDb)
{
    // The level is summed as energy, not in dB, so the mean follows the power.
    stretchEnergy += std::pow (10.0, static_cast<double> (inputDb) / 10.0);

    if (++updatesInStretch < updatesPerStretch)
        return;

    // Updates at -20 and -40 dB give energies of 0.01 and 0.0001. Their mean of 0.00505 is about
    // -23 dB, close to the louder one.
    const auto db = 10.0 * std::log10 (stretchEnergy / static_cast<double> (updatesPerStretch));

    // Stretches under the idle threshold are left out, so the spread measures only where the ride
    // was free to move.
    if (db >= idleThreshold)
        stretchLevels.add (db);

    // A partial stretch at the input's end is never completed, so it is never counted.
    stretchEnergy = 0.0;
    updatesInStretch = 0;
}

std::optional<double> RideTrace::levelMovementDb() const
{
    // Ten 100 ms stretches make the one second that the header asks for.
    if (stretchLevels.size() < 10)
        return std::nullopt;

    return stretchLevels.percentile (0.9) - stretchLevels.percentile (0.1);
}

void RideTrace::addToOwnStretch (std::size_t index, const Observation& observation)
{
    // The ring holds lag + 1 observations, so the one from lag updates ago is still in it.
    const auto lag = delayedInputs.size() - 1;
    delayedInputs[index % delayedInputs.size()] = observation;

    // Nothing is heard until lag updates have arrived. Updates whose heard input lies past the
    // input's end add nothing.
    if (index < lag || index - lag >= inputUpdates)
        return;

    const auto& heard = delayedInputs[(index - lag) % delayedInputs.size()];
    ownEnergyBefore += std::pow (10.0, static_cast<double> (heard.inputDb) / 10.0);
    // The heard update's input is paired with this update's gain, the one that reached its audio.
    ownEnergyAfter += std::pow (10.0, static_cast<double> (heard.inputDb + observation.gainDb) / 10.0);
    // One held update is enough to mark its whole stretch as held.
    ownStretchHeld = ownStretchHeld || heard.heldForOtherVoice;

    if (++ownUpdates < updatesPerStretch)
        return;

    const auto scale = static_cast<double> (updatesPerStretch);
    const auto before = 10.0 * std::log10 (ownEnergyBefore / scale);

    // The idle test uses the level before the ride, so both histograms get the same stretches.
    if (before >= idleThreshold && ! ownStretchHeld)
    {
        ownBefore.add (before);
        ownAfter.add (10.0 * std::log10 (ownEnergyAfter / scale));
    }

    ownEnergyBefore = ownEnergyAfter = 0.0;
    ownStretchHeld = false;
    ownUpdates = 0;
}

std::optional<RideTrace::OwnSpread> RideTrace::ownSpreadDb() const
{
    // Both histograms grow together, so checking one is enough.
    if (ownBefore.size() < 10)
        return std::nullopt;

    return OwnSpread { ownBefore.percentile (0.9) - ownBefore.percentile (0.1), ownAfter.percentile (0.9) - ownAfter.percentile (0.1) };
}

double RideTrace::heldSeconds() const noexcept
{
    // Counted over input updates only, 32 samples each.
    return static_cast<double> (held) * (static_cast<double> (updateSize) / sampleRate);
}

double RideTrace::activeSeconds() const noexcept
{
    // Counted over input updates only: an input exactly at the threshold counts as active.
    return static_cast<double> (active) * (static_cast<double> (updateSize) / sampleRate);
}

} // namespace vr::render
