// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>

namespace vr::dsp
{

// Turns the measured vocal level into the desired ride gain in dB, with deadband, idle hold and
// the music-aware target. In a conversation recorded one track per speaker, a track also counts as
// idle while another voice's track leads it by more than a margin: what it holds then is that
// voice's bleed, which a ride would only raise.
class GainComputer
{
public:
    struct Parameters
    {
        float targetDb = -18.0f;
        float rangeUpDb = 6.0f;
        float rangeDownDb = 6.0f;
        float toleranceDb = 1.0f;
        float idleThresholdDb = -50.0f;
        float idleReturnSeconds = 0.0f;
        float musicSensitivity = 0.0f;
        float musicCalibrationDb = -18.0f;
        bool sidechainActive = false;
    };

    // Once idle, the level must climb this far above the threshold to count as active again.
    static constexpr float idleHysteresisDb = 3.0f;

    // Bleed through a microphone or a call's echo lies 15 to 30 dB under the voice it comes from;
    // two voices staged to one level and speaking together lie within a few dB of each other, and
    // a single 50 ms window of a syllable's tail within 10. Idle while another voice is louder by
    // more than this; the hysteresis then asks for the margin less idleHysteresisDb to ride again.
    static constexpr float otherVoiceLeadDb = 12.0f;

    void prepare (double sampleRate, std::size_t maxBlockSize) noexcept;
    void reset() noexcept;

    // levelDb, sidechainLevelDb and otherVoiceLevelDb are at least -120; numSamples is the time
    // since the last call. otherVoiceLevelDb is the loudest other voice of a conversation; -120
    // (none) leaves the decision as it is for a single voice.
    float process (float levelDb, float sidechainLevelDb, float currentGainDb, const Parameters& parameters,
                   std::size_t numSamples, float otherVoiceLevelDb = -120.0f) noexcept;

    [[nodiscard]] static float effectiveTargetDb (float sidechainLevelDb, const Parameters& parameters) noexcept;

    // Cuts a boost back so that peak + boost + trim stays at the ceiling; a cut is never touched.
    [[nodiscard]] static float limitBoostToHeadroom (float gainDb, float peakDb, float ceilingDb, float trimDb) noexcept;

    [[nodiscard]] bool isIdle() const noexcept { return idle; }
    // Idle because another voice leads, not for want of level.
    [[nodiscard]] bool isHeldForOtherVoice() const noexcept { return heldForOtherVoice; }

private:
    [[nodiscard]] float returnTowardsUnity (float currentGainDb, const Parameters& parameters,
                                            std::size_t numSamples) const noexcept;

    double sampleRate = 44100.0;
    bool idle = false;
    bool heldForOtherVoice = false;
};

} // namespace vr::dsp
