// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>

namespace vr::dsp
{

// Turns the measured vocal level into the desired ride gain in dB, with deadband, idle hold and
// the music-aware target.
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

    void prepare (double sampleRate, std::size_t maxBlockSize) noexcept;
    void reset() noexcept;

    // levelDb and sidechainLevelDb are at least -120; numSamples is the time since the last call.
    float process (float levelDb, float sidechainLevelDb, float currentGainDb, const Parameters& parameters,
                   std::size_t numSamples) noexcept;

    [[nodiscard]] static float effectiveTargetDb (float sidechainLevelDb, const Parameters& parameters) noexcept;

    // Cuts a boost back so that peak + boost + trim stays at the ceiling; a cut is never touched.
    [[nodiscard]] static float limitBoostToHeadroom (float gainDb, float peakDb, float ceilingDb, float trimDb) noexcept;

    [[nodiscard]] bool isIdle() const noexcept { return idle; }

private:
    [[nodiscard]] float returnTowardsUnity (float currentGainDb, const Parameters& parameters,
                                            std::size_t numSamples) const noexcept;

    double sampleRate = 44100.0;
    bool idle = false;
};

} // namespace vr::dsp
