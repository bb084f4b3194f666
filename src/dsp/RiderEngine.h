// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Bloom.h"
#include "DetectorPair.h"
#include "GainComputer.h"
#include "GainSmoother.h"
#include "GridEq.h"
#include "KWeightingFilter.h"
#include "LevelDetector.h"
#include "Limiter.h"
#include "LookaheadDelay.h"
#include "PeakDetector.h"
#include "TargetLearner.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vr::dsp
{

// The whole signal path: detection ahead of a lookahead delay, one gain decision per 32-sample
// sub-block, per-sample gain ramps, tone stages, trim and a linked brickwall limiter.
class RiderEngine
{
public:
    // The plug-in's settings in their own units; a default record holds the plug-in's defaults.
    struct Parameters
    {
        float targetDb = -18.0f;
        float rangeUpDb = 6.0f;
        float rangeDownDb = 6.0f;
        float speedDbPerSecond = 40.0f;
        float toleranceDb = 0.0f;
        float idleThresholdDb = -50.0f;
        float idleReturnSeconds = 0.0f;
        float lookaheadMs = 100.0f;
        float detectorWindowMs = 50.0f;
        bool kWeighting = true;
        float musicSensitivity = 0.0f;
        float musicCalibrationDb = -18.0f;
        bool sidechainEnabled = false;
        bool readMode = false;
        float rideDb = 0.0f;
        bool bypass = false;
        float bloomPercent = 0.0f;
        float gridPercent = 0.0f;
        float outputTrimDb = 0.0f;
        float ceilingDb = -1.0f;
        bool limiterEnabled = true;
    };

    // One gain update's report, all in dB.
    struct Observation
    {
        float inputDb = -120.0f;
        float gainDb = 0.0f;
        float targetDb = -18.0f;
        float outputPeakDb = -120.0f;
        float reductionDb = 0.0f;
        bool heldForOtherVoice = false; // idle while another voice of a conversation led
    };

    static constexpr std::size_t subBlockSize = 32;
    static constexpr float floorDb = -120.0f;
    static constexpr double maxLookaheadSeconds = 0.1;
    // A conversation of up to eight voices: the others a voice's ride listens to.
    static constexpr std::size_t maxOtherVoices = 7;

    // Allocates: never called while audio is processed. maxBlockSize >= 1, numChannels 1 or 2.
    void prepare (double sampleRate, std::size_t maxBlockSize, std::size_t numChannels);
    void reset() noexcept;
    void setParameters (const Parameters& newParameters) noexcept;

    // Resets as soon as the input has been digital silence for as long as the delays hold, so
    // that the next sound starts the stream afresh without cutting anything still to be heard; a
    // sound before then lets the request lapse.
    void restartOnceSilent() noexcept;
    [[nodiscard]] bool isRestartPending() const noexcept { return restartPending; }
    // How many times a requested restart took place.
    [[nodiscard]] std::uint32_t getRestartCount() const noexcept { return restarts; }

    // Rides main.size() <= numChannels vocal channels in place; sidechain channels beyond 2 are ignored.
    void process (std::span<float* const> main, std::span<const float* const> sidechain, std::size_t numSamples) noexcept;
    void process (std::span<float* const> main, std::size_t numSamples) noexcept;
    // The same, with the other voices of a conversation (one channel each, at most maxOtherVoices,
    // in time with main): while one of them leads this voice by more than
    // GainComputer::otherVoiceLeadDb, the ride holds as it does when idle. None: as above.
    void process (std::span<float* const> main, std::span<const float* const> sidechain,
                  std::span<const float* const> otherVoices, std::size_t numSamples) noexcept;

    // Latency of the whole path at a sample rate for a lookahead setting: the lookahead delay plus
    // the limiter's, whether the limiter is on or off.
    [[nodiscard]] static std::int64_t latencySamplesFor (double sampleRate, float lookaheadMs) noexcept;

    [[nodiscard]] float getPeakLevelDb() const noexcept;
    [[nodiscard]] float targetTrimLinear() const noexcept;

    [[nodiscard]] std::span<const Observation> getObservations() const noexcept { return { observations.data(), observationCount }; }
    [[nodiscard]] std::size_t getObservationCount() const noexcept { return observationCount; }
    [[nodiscard]] std::size_t getObservationCapacity() const noexcept { return observations.size(); }
    [[nodiscard]] float getGainDb() const noexcept { return gainDb; }
    [[nodiscard]] const Parameters& getParameters() const noexcept { return parameters; }
    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] std::size_t getNumChannels() const noexcept { return numChannels; }

    [[nodiscard]] TargetLearner& getLearner() noexcept { return learner; }
    [[nodiscard]] const TargetLearner& getLearner() const noexcept { return learner; }

private:
    void processStream (std::span<float* const> main, std::span<const float* const> sidechain, std::size_t numSamples) noexcept;
    void restartIfAllIsSilent (bool silentCall, std::size_t numSamples) noexcept;
    void runStretch (std::span<float* const> main, std::span<const float* const> sidechain, std::size_t begin,
                     std::size_t end) noexcept;
    // offset: the update's place in the current process call.
    void updateGain (std::size_t numMainChannels, std::size_t offset) noexcept;
    void detectInPairs (const float* const* inputs, std::size_t numInputs, std::size_t offset, std::size_t count,
                        DetectorPair::Stages stages) const noexcept;
    void runVocalDetector (std::span<float* const> main, std::size_t offset, std::size_t count) noexcept;
    void runSidechainDetector (std::span<const float* const> sidechain, std::size_t offset, std::size_t count) noexcept;
    void runOtherVoiceDetector (std::size_t offset, std::size_t count) noexcept;
    [[nodiscard]] float loudestOtherVoiceDb() const noexcept;
    void runGainStage (std::span<float* const> main, std::size_t offset, std::size_t count) noexcept;
    void advanceRamps (std::size_t count) noexcept;
    void runLimiter (std::size_t numMainChannels, std::size_t count) noexcept;

    [[nodiscard]] GainComputer::Parameters gainComputerParameters() const noexcept;
    [[nodiscard]] float vocalPeakDb (std::size_t numMainChannels) const noexcept;
    [[nodiscard]] float desiredGainDb (float inputDb, std::size_t numMainChannels, std::size_t offset,
                                       const GainComputer::Parameters& computerParameters) noexcept;

    // In Read mode a host passes one value of the lane per block, the value at the block's end (a
    // VST3 wrapper keeps a block's last point): the updates inside the block walk to it in a
    // straight line from the previous block's value, as the lane does, instead of jumping ahead.
    void beginLaneStretch (std::size_t numSamples) noexcept;
    [[nodiscard]] float laneDbAt (std::size_t offset) const noexcept;
    void recordObservation (float inputDb, float effectiveTargetDb) noexcept;
    void updateToneAmounts() noexcept;
    void updateTrim() noexcept;

    double sampleRate = 44100.0;
    std::size_t numChannels = 0;
    Parameters parameters;

    KWeightingFilter detectorFilter;
    LevelDetector levelDetector;
    PeakDetector peakDetector;
    KWeightingFilter sidechainFilter;
    LevelDetector sidechainDetector;
    KWeightingFilter otherVoiceFilter;
    LevelDetector otherVoiceDetector;
    GainComputer gainComputer;
    GainSmoother gainSmoother;
    LookaheadDelay lookaheadDelay;
    Bloom bloom;
    GridEq gridEq;
    Limiter limiter;
    TargetLearner learner;

    float gainDb = 0.0f;
    float gainLinear = 1.0f;
    float gainStep = 0.0f;
    std::size_t samplesUntilUpdate = 0;
    bool heardSound = false;
    bool laneFollowed = false;
    bool restartPending = false;
    std::size_t silentSamples = 0;
    std::uint32_t restarts = 0;
    float laneStartDb = 0.0f;
    float laneEndDb = 0.0f;
    std::size_t callSamples = 0;
    float bloomAmount = 0.0f;
    float gridAmount = 0.0f;
    float bloomMix = 0.0f;
    float bloomMixStep = 0.0f;
    bool bloomActive = false;
    bool gridActive = false;
    double rampCoefficient = 0.0;
    float trimTarget = 1.0f;
    float trimLinear = 1.0f;
    float trimStep = 0.0f;
    float sidechainLevelDb = floorDb;
    std::size_t sidechainChannels = 0;
    // The current call's other voices; empty outside a conversation.
    std::span<const float* const> otherVoices;
    float outputPeak = 0.0f;

    // Per-sample values of the ramps over the current stretch, shared by all channels.
    std::array<float, subBlockSize> gainRamp {};
    std::array<float, subBlockSize> trimRamp {};
    std::array<float, subBlockSize> bloomMixRamp {};
    std::vector<float*> channelPointers;
    std::vector<Observation> observations;
    std::size_t observationCount = 0;
};

} // namespace vr::dsp
