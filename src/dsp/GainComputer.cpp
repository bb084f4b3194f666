// SPDX-License-Identifier: AGPL-3.0-or-later
#include "GainComputer.h"

#include <algorithm>
#include <cmath>

namespace vr::dsp
{

void GainComputer::prepare (double newSampleRate, std::size_t) noexcept
{
    sampleRate = newSampleRate;
    // Starting a new sample rate also clears the idle and held states, so the first block is
    // judged as active.
    reset();
}

void GainComputer::reset() noexcept
{
    idle = false;
    heldForOtherVoice = false;
}

float GainComputer::process (float levelDb, float sidechainLevelDb, float currentGainDb, const Parameters& parameters,
                             std::size_t numSamples, float otherVoiceLevelDb) noexcept
{
    // Hysteresis on the idle threshold: with a threshold of -50 dB, a level of -51 turns idle, and
    // the track stays idle until the level reaches -47.
    const auto threshold = parameters.idleThresholdDb + (idle ? idleHysteresisDb : 0.0f);
    const auto quiet = threshold > levelDb;
    const auto lead = otherVoiceLeadDb - (heldForOtherVoice ? idleHysteresisDb : 0.0f);
    // A quiet track is never counted as held. With a lead of 12 dB, a voice at -30 against another
    // at -17 (a lead of 13) is held; it rides again only once the lead drops to 9 dB or less.
    heldForOtherVoice = ! quiet && otherVoiceLevelDb - levelDb > lead;
    idle = quiet || heldForOtherVoice;

    if (idle)
        return returnTowardsUnity (currentGainDb, parameters, numSamples);

    // A positive error means the voice sits under the target and calls for a boost.
    const auto error = effectiveTargetDb (sidechainLevelDb, parameters) - levelDb;

    // Inside the deadband the current gain is kept rather than moved, so errors of 1 dB or less
    // (by default) cause no motion.
    if (std::abs (error) <= parameters.toleranceDb)
        return currentGainDb;

    // The error is clamped to the range: -9 with rangeDownDb 6 gives -6, and +10 with rangeUpDb 6
    // gives +6.
    if (error < -parameters.rangeDownDb)
        return -parameters.rangeDownDb;

    return std::min (parameters.rangeUpDb, error);
}

float GainComputer::returnTowardsUnity (float currentGainDb, const Parameters& parameters,
                                        std::size_t numSamples) const noexcept
{
    // A return time of zero or less holds the gain for as long as the track stays idle.
    if (parameters.idleReturnSeconds <= 0.0f)
        return currentGainDb;

    // Paced so that a gain at the full range reaches 0 dB in idleReturnSeconds.
    const auto step = std::max (parameters.rangeDownDb, parameters.rangeUpDb) / parameters.idleReturnSeconds
                      * (static_cast<float> (numSamples) / static_cast<float> (sampleRate));

    // For example, a 6 dB range with a 2 s return and 480 samples at 48 kHz gives a step of 0.03
    // dB per call; the clamp at 0 keeps the gain from overshooting unity.
    if (currentGainDb > 0.0f)
        return std::max (currentGainDb - step, 0.0f);

    return std::min (currentGainDb + step, 0.0f);
}

float GainComputer::effectiveTargetDb (float sidechainLevelDb, const Parameters& parameters) noexcept
{
    // With a sensitivity of 0.5, music at -12 and calibration at -18, a target of -18 becomes 0.5
    // × 6 - 18 = -15 dB.
    if (parameters.sidechainActive && parameters.musicSensitivity > 0.0f)
        return parameters.musicSensitivity * (sidechainLevelDb - parameters.musicCalibrationDb) + parameters.targetDb;

    return parameters.targetDb;
}

float GainComputer::limitBoostToHeadroom (float gainDb, float peakDb, float ceilingDb, float trimDb) noexcept
{
    if (gainDb <= 0.0f)
        return gainDb;

    // Headroom below zero is clamped to 0: a ceiling of -1, a peak of -4 and a trim of 1 leave 2
    // dB, so a 5 dB boost becomes 2.
    const auto headroom = std::max (ceilingDb - peakDb - trimDb, 0.0f);
    return std::min (headroom, gainDb);
}

} // namespace vr::dsp
