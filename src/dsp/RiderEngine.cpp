// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RiderEngine.h"

#include "SampleGuard.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>

namespace vr::dsp
{

namespace
{
// A ramp's per-sample step is its change over one sub-block times this: a gain moving from 1.0 to
// 1.5 steps by 0.015625.
constexpr float rampStepScale = 0.03125f; // 1 / subBlockSize
// A sub-block tells the learner it is active only when the input is more than 3 dB above the idle
// threshold.
constexpr float learnerActivityMarginDb = 3.0f;
constexpr float toneSnapThreshold = 0.001f;
constexpr float trimSnapThreshold = 1.0e-5f;
// Bloom mix reached at 100 percent; 50 percent gives 0.125.
constexpr float bloomMixAtFullAmount = 0.25f;
constexpr float outputPeakFloor = 1.0e-6f;
// Time constant of the tone and trim smoothing; rampCoefficient turns it into a per-sub-block
// factor.
constexpr double toneRampSeconds = 0.02;

float decibelsToGain (float db) noexcept
{
    // dB to linear gain as 10^(dB/20): 6 dB gives about 1.995, -6 dB about 0.501.
    return std::pow (10.0f, db * 0.05f);
}

// Fills the ramp's value before each of n samples and returns the value after them: n successive
// single-precision additions, exactly what a per-sample loop reaches.
float fillRamp (std::array<float, RiderEngine::subBlockSize>& ramp, float value, float step, std::size_t n) noexcept
{
    // The n > 0 test keeps n - 1 from wrapping below zero on an empty fill.
    if (step == 0.0f && n > 0)
    {
        // Adding zero again changes nothing after the first addition.
        ramp[0] = value;
        std::fill_n (ramp.begin() + 1, n - 1, value + step);
        return value + step;
    }

    for (std::size_t i = 0; i < n; ++i)
    {
        ramp[i] = value;
        value += step;
    }

    return value;
}

// max(|x|, peak) over the samples, a NaN leaving it unchanged. Four lanes at a time: the maximum of
// a set does not depend on the order in which it is taken.
float largestMagnitude (std::span<const float> samples, float peak) noexcept
{
    using Float4 = float __attribute__ ((vector_size (16)));
    // Each lane keeps its own running maximum, seeded with the incoming peak.
    Float4 lanes { peak, peak, peak, peak };
    std::size_t k = 0;

    for (; k + 4 <= samples.size(); k += 4)
    {
        Float4 v;
        std::memcpy (&v, samples.data() + k, sizeof v);
        // The vector ternaries pick per lane; a NaN compares false, so it never replaces a lane.
        v = v < 0.0f ? -v : v;
        lanes = v > lanes ? v : lanes;
    }

    // The four lane maxima fold into one value before the 0 to 3 leftover samples are scanned
    // singly.
    for (std::size_t lane = 0; lane < 4; ++lane)
        peak = lanes[lane] > peak ? lanes[lane] : peak;

    for (; k < samples.size(); ++k)
        if (const auto magnitude = std::abs (samples[k]); magnitude > peak)
            peak = magnitude;

    return peak;
}

float smoothTowards (float current, float target, float coefficient) noexcept
{
    // One step of a one-pole approach: coefficient 0.5 moves 0 towards 10 to 5.
    return coefficient * (target - current) + current;
}

} // namespace

void RiderEngine::prepare (double newSampleRate, std::size_t maxBlockSize, std::size_t newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;

    // Vocal stages get numChannels states, the sidechain two, and the other-voice stages one per
    // allowed voice.
    detectorFilter.prepare (sampleRate, maxBlockSize, numChannels);
    levelDetector.prepare (sampleRate, maxBlockSize, numChannels);
    peakDetector.prepare (sampleRate, maxBlockSize, numChannels);
    sidechainFilter.prepare (sampleRate, maxBlockSize, 2);
    sidechainDetector.prepare (sampleRate, maxBlockSize, 2);
    otherVoiceFilter.prepare (sampleRate, maxBlockSize, maxOtherVoices);
    otherVoiceDetector.prepare (sampleRate, maxBlockSize, maxOtherVoices);
    gainComputer.prepare (sampleRate, maxBlockSize);
    gainSmoother.prepare (sampleRate, maxBlockSize);
    lookaheadDelay.prepare (sampleRate, maxBlockSize, numChannels, maxLookaheadSeconds);
    bloom.prepare (sampleRate, maxBlockSize, numChannels);
    gridEq.prepare (sampleRate, maxBlockSize, numChannels);
    limiter.prepare (sampleRate, maxBlockSize, numChannels);
    learner.prepare (sampleRate);

    // Per-update smoothing factor for tone and trim: at 48000 Hz it is 1 - exp(-32/960), about
    // 0.0328.
    rampCoefficient = 1.0 - std::exp (-static_cast<double> (subBlockSize) / (toneRampSeconds * sampleRate));

    channelPointers.assign (numChannels, nullptr);
    // One observation per gain update, with room for two more than the block's sub-block count, as
    // the update phase and a restart at the first sound can add updates; recordObservation drops
    // any beyond this.
    observations.assign (maxBlockSize / subBlockSize + 2, Observation {});
    observationCount = 0;

    // Reapplied so sample-rate dependent values, such as the lookahead delay in samples, follow
    // the new rate; reset comes after, as it reads the trim target from these parameters.
    setParameters (parameters);
    reset();
}

void RiderEngine::reset() noexcept
{
    detectorFilter.reset();
    sidechainFilter.reset();
    levelDetector.reset();
    peakDetector.reset();
    sidechainDetector.reset();
    otherVoiceFilter.reset();
    otherVoiceDetector.reset();
    gainComputer.reset();
    // The smoother restarts at 0 dB, matching the unity gain set below.
    gainSmoother.reset (0.0f);
    lookaheadDelay.reset();
    bloom.reset();
    gridEq.reset();
    limiter.reset();

    gainDb = 0.0f;
    gainLinear = 1.0f;
    gainStep = 0.0f;
    // Zero forces runStretch to compute a gain before the next sample.
    samplesUntilUpdate = 0;
    heardSound = false;
    laneFollowed = false;
    restartPending = false;
    silentSamples = 0;
    sidechainLevelDb = floorDb;
    sidechainChannels = 0;
    bloomAmount = 0.0f;
    gridAmount = 0.0f;
    bloomMix = 0.0f;
    bloomMixStep = 0.0f;
    bloomActive = false;
    gridActive = false;
    // updateToneAmounts sets the grid amount only while it is active, so it is cleared here.
    gridEq.setAmount (0.0f);
    // Trim starts at its target with no ramp, so a reset does not fade the trim in.
    trimTarget = targetTrimLinear();
    trimLinear = trimTarget;
    trimStep = 0.0f;
    outputPeak = 0.0f;
}

void RiderEngine::setParameters (const Parameters& newParameters) noexcept
{
    parameters = newParameters;
    levelDetector.setWindowMs (static_cast<double> (parameters.detectorWindowMs));
    sidechainDetector.setWindowMs (static_cast<double> (parameters.detectorWindowMs));
    otherVoiceDetector.setWindowMs (static_cast<double> (parameters.detectorWindowMs));

    // Milliseconds to whole samples, rounded, with negatives clamped to 0; LookaheadDelay clamps
    // the upper end. 5 ms at 48000 Hz gives 240.
    const auto delay = std::lround (static_cast<double> (parameters.lookaheadMs) * 0.001 * sampleRate);
    lookaheadDelay.setDelaySamples (static_cast<std::size_t> (std::max (delay, 0L)));

    limiter.setCeilingDb (parameters.ceilingDb);
    // Bypass turns the limiter off even when it is enabled by parameter.
    limiter.setEnabled (parameters.limiterEnabled && ! parameters.bypass);
}

std::int64_t RiderEngine::latencySamplesFor (double rate, float lookaheadMs) noexcept
{
    const auto maxDelay = static_cast<std::int64_t> (std::ceil (maxLookaheadSeconds * rate));
    const auto delay = std::max (std::lround (static_cast<double> (lookaheadMs) * 0.001 * rate), 0L);
    // Total delay is the clamped lookahead plus the limiter's own: 5 ms at 48000 Hz gives 240 + 96
    // = 336 samples, if the maximum allows 240.
    return std::min (maxDelay, static_cast<std::int64_t> (delay)) + Limiter::lookaheadSamplesFor (rate);
}

void RiderEngine::process (std::span<float* const> main, std::size_t numSamples) noexcept
{
    process (main, {}, numSamples);
}

void RiderEngine::restartOnceSilent() noexcept
{
    restartPending = true;
    silentSamples = 0;
}

void RiderEngine::process (std::span<float* const> main, std::span<const float* const> sidechain,
                           std::span<const float* const> others, std::size_t numSamples) noexcept
{
    // At most maxOtherVoices are read; the span is cleared afterwards so a later call without
    // voices sees none.
    otherVoices = others.first (std::min (others.size(), maxOtherVoices));
    process (main, sidechain, numSamples);
    otherVoices = {};
}

void RiderEngine::process (std::span<float* const> main, std::span<const float* const> sidechain,
                           std::size_t numSamples) noexcept
{
    // Checked before the call rides the vocal in place.
    const auto silentCall = restartPending && samplesBeforeSound (main, numSamples) == numSamples
                            && samplesBeforeSound (sidechain.first (std::min<std::size_t> (sidechain.size(), 2)), numSamples) == numSamples;

    processStream (main, sidechain, numSamples);

    // processStream may have reset the engine, which clears the request, so it is tested again.
    if (restartPending)
        restartIfAllIsSilent (silentCall, numSamples);
}

void RiderEngine::restartIfAllIsSilent (bool silentCall, std::size_t numSamples) noexcept
{
    // Sound before the delays ran empty: the stream goes on, as restarting would cut it, and the
    // request lapses (a later pause is the stream's own, which a render keeps too).
    if (! silentCall)
    {
        // Reset clears restartPending too, so a restart also ends the request.
        restartPending = false;
        return;
    }

    // Once the input has been silent for as long as the delays hold, nothing is left to be heard.
    silentSamples += numSamples;

    // Silence has to last as long as the current total latency; several silent calls can add up to
    // it.
    if (silentSamples >= static_cast<std::size_t> (latencySamplesFor (sampleRate, parameters.lookaheadMs)))
    {
        // Reset clears heardSound, so the next sound starts the stream afresh; restarts counts how
        // often this happened.
        reset();
        ++restarts;
    }
}

void RiderEngine::processStream (std::span<float* const> main, std::span<const float* const> sidechain,
                                 std::size_t numSamples) noexcept
{
    assert (main.size() <= numChannels);

    // Observations hold only this call's updates.
    sidechainChannels = std::min<std::size_t> (sidechain.size(), 2);
    observationCount = 0;
    beginLaneStretch (numSamples);

    if (heardSound)
    {
        runStretch (main, sidechain, 0, numSamples);
        return;
    }

    // Digital silence since the reset (a non-finite sample counts as silence) leaves the engine as
    // it was, bar the phase of its updates: the stream starts afresh at the first sound, so a host
    // that idles or pre-rolls before playing gets the samples a render starting at that sound gets.
    const auto firstSound = std::min (samplesBeforeSound (main, numSamples),
                                      samplesBeforeSound (sidechain.first (sidechainChannels), numSamples));
    // Before the first sound the stretch still runs, so the silent part is delayed and passed
    // through as usual.
    runStretch (main, sidechain, 0, firstSound);

    if (firstSound == numSamples)
        return;

    // Reset zeroes sidechainChannels and samplesUntilUpdate, so the channel count is set again and
    // the first sound gets a gain update at its own sample.
    reset();
    heardSound = true;
    sidechainChannels = std::min<std::size_t> (sidechain.size(), 2);
    runStretch (main, sidechain, firstSound, numSamples);
}

void RiderEngine::runStretch (std::span<float* const> main, std::span<const float* const> sidechain, std::size_t begin,
                              std::size_t end) noexcept
{
    for (std::size_t offset = begin; offset < end;)
    {
        // Updates fall on sub-block boundaries, and their phase carries across calls; count stops
        // at the boundary or at the stretch's end.
        if (samplesUntilUpdate == 0)
            updateGain (main.size(), offset);

        const auto count = std::min (samplesUntilUpdate, end - offset);

        // The ramps' chain of additions is independent of detection; started first, it overlaps it.
        advanceRamps (count);
        // Detection reads the undelayed input before runGainStage delays it, so each gain is
        // computed from audio that the listener hears later.
        runVocalDetector (main, offset, count);
        runSidechainDetector (sidechain, offset, count);
        runOtherVoiceDetector (offset, count);
        runGainStage (main, offset, count);
        // The limiter must follow the gain stage, which fills channelPointers for this stretch.
        runLimiter (main.size(), count);

        samplesUntilUpdate -= count;
        offset += count;
    }
}

void RiderEngine::detectInPairs (const float* const* inputs, std::size_t numInputs, std::size_t offset,
                                 std::size_t count, DetectorPair::Stages stages) const noexcept
{
    // Inputs go in pairs (0,1), (2,3) and so on; with three inputs the last pair is (2, none).
    for (std::size_t ch = 0; ch < numInputs; ch += 2)
    {
        const auto second = ch + 1 < numInputs ? ch + 1 : DetectorPair::noChannel;
        DetectorPair::run (inputs, ch, second, offset, count, parameters.kWeighting, stages);
    }
}

void RiderEngine::runVocalDetector (std::span<float* const> main, std::size_t offset, std::size_t count) noexcept
{
    // Only the vocal pass feeds the peak detector, which the boost headroom and the peak meter
    // read.
    detectInPairs (main.data(), main.size(), offset, count, { detectorFilter, levelDetector, &peakDetector });
}

void RiderEngine::runSidechainDetector (std::span<const float* const> sidechain, std::size_t offset,
                                        std::size_t count) noexcept
{
    detectInPairs (sidechain.data(), sidechainChannels, offset, count, { sidechainFilter, sidechainDetector, nullptr });
}

void RiderEngine::runOtherVoiceDetector (std::size_t offset, std::size_t count) noexcept
{
    detectInPairs (otherVoices.data(), otherVoices.size(), offset, count, { otherVoiceFilter, otherVoiceDetector, nullptr });
}

float RiderEngine::loudestOtherVoiceDb() const noexcept
{
    double meanSquare = 0.0;

    // With no other voices the mean square stays 0 and the level reads the -120 dB floor.
    for (std::size_t j = 0; j < otherVoices.size(); ++j)
        meanSquare = std::max (meanSquare, otherVoiceDetector.getMeanSquare (j));

    return LevelDetector::meanSquareToDb (meanSquare);
}

void RiderEngine::runGainStage (std::span<float* const> main, std::size_t offset, std::size_t count) noexcept
{
    // With a zero step fillRamp writes one value throughout, so the first entry and the step
    // decide the whole ramp.
    const auto trimIsUnity = trimRamp[0] == 1.0f && trimStep == 0.0f;

    for (std::size_t ch = 0; ch < main.size(); ++ch)
    {
        float* const p = main[ch] + offset;
        // Delaying before the gain applies each gain to audio the detectors saw earlier.
        lookaheadDelay.process (ch, { p, count });

        for (std::size_t k = 0; k < count; ++k)
            p[k] = p[k] * gainRamp[k];

        if (bloomActive)
            for (std::size_t k = 0; k < count; ++k)
                p[k] = bloom.processSample (ch, p[k], bloomMixRamp[k]);

        if (gridActive)
            gridEq.process (ch, { p, count });

        // A unit trim would multiply every sample by exactly 1.
        if (! trimIsUnity)
            for (std::size_t k = 0; k < count; ++k)
                p[k] = p[k] * trimRamp[k];

        // Only prepared channels get a pointer, so the limiter never sees more than numChannels.
        if (ch < channelPointers.size())
            channelPointers[ch] = p;
    }
}

void RiderEngine::advanceRamps (std::size_t count) noexcept
{
    // The ramps are the same for every channel: one pass of additions serves them all, and it
    // also runs when there are no vocal channels.
    gainLinear = fillRamp (gainRamp, gainLinear, gainStep, count);
    bloomMix = fillRamp (bloomMixRamp, bloomMix, bloomMixStep, count);
    trimLinear = fillRamp (trimRamp, trimLinear, trimStep, count);
}

void RiderEngine::runLimiter (std::size_t numMainChannels, std::size_t count) noexcept
{
    const auto limited = std::min (channelPointers.size(), numMainChannels);
    const std::span<float* const> channels { channelPointers.data(), limited };
    limiter.process (channels, count);

    // Measured after the limiter and cleared at each update by recordObservation, so each
    // observation holds the loudest output since the previous one.
    for (auto* const channel : channels)
        outputPeak = largestMagnitude ({ channel, count }, outputPeak);
}

GainComputer::Parameters RiderEngine::gainComputerParameters() const noexcept
{
    // Sidechain following needs both a connected sidechain and the parameter.
    return { parameters.targetDb,
             parameters.rangeUpDb,
             parameters.rangeDownDb,
             parameters.toleranceDb,
             parameters.idleThresholdDb,
             parameters.idleReturnSeconds,
             parameters.musicSensitivity,
             parameters.musicCalibrationDb,
             sidechainChannels > 0 && parameters.sidechainEnabled };
}

float RiderEngine::vocalPeakDb (std::size_t numMainChannels) const noexcept
{
    double envelope = 0.0;

    for (std::size_t ch = 0; ch < numMainChannels; ++ch)
        envelope = std::max (envelope, peakDetector.getEnvelope (ch));

    // The loudest vocal channel's peak envelope, in dB with the -120 floor.
    return PeakDetector::amplitudeToDb (envelope);
}

void RiderEngine::beginLaneStretch (std::size_t numSamples) noexcept
{
    // A call starts where the previous one ended, so a changed ride level ramps across one call
    // instead of jumping; the first call starts at the current value.
    laneStartDb = laneFollowed ? laneEndDb : parameters.rideDb;
    laneEndDb = parameters.rideDb;
    laneFollowed = true;
    callSamples = numSamples;
}

float RiderEngine::laneDbAt (std::size_t offset) const noexcept
{
    // Fraction of the ramp reached at the end of this sub-block: with 128 samples in the call and
    // offset 32 it is 0.5, so going from -3 to 1 dB gives -1 dB. The max with 1 avoids a division
    // by zero.
    const auto reached = std::min (1.0f, static_cast<float> (offset + subBlockSize) / static_cast<float> (std::max<std::size_t> (callSamples, 1)));
    return laneStartDb + (laneEndDb - laneStartDb) * reached;
}

float RiderEngine::desiredGainDb (float inputDb, std::size_t numMainChannels, std::size_t offset,
                                  const GainComputer::Parameters& computerParameters) noexcept
{
    if (parameters.bypass)
        return 0.0f;

    // Read mode replays the ride lane instead of computing a gain from the detectors.
    if (parameters.readMode)
        return laneDbAt (offset);

    const auto desired = gainComputer.process (inputDb, sidechainLevelDb, gainDb, computerParameters, subBlockSize,
                                               loudestOtherVoiceDb());

    // Only a boost needs the headroom, and so the vocal's peak.
    if (parameters.limiterEnabled && desired > 0.0f)
        return GainComputer::limitBoostToHeadroom (desired, vocalPeakDb (numMainChannels), parameters.ceilingDb,
                                                   parameters.outputTrimDb);

    return desired;
}

void RiderEngine::updateGain (std::size_t numMainChannels, std::size_t offset) noexcept
{
    // The loudest channel decides; its level is converted once, as the dB scale is monotonic.
    double inputMeanSquare = 0.0;

    for (std::size_t ch = 0; ch < numMainChannels; ++ch)
        inputMeanSquare = std::max (inputMeanSquare, levelDetector.getMeanSquare (ch));

    double sidechainMeanSquare = 0.0;

    for (std::size_t j = 0; j < sidechainChannels; ++j)
        sidechainMeanSquare = std::max (sidechainMeanSquare, sidechainDetector.getMeanSquare (j));

    const auto inputDb = LevelDetector::meanSquareToDb (inputMeanSquare);
    sidechainLevelDb = LevelDetector::meanSquareToDb (sidechainMeanSquare);

    const auto computerParameters = gainComputerParameters();
    const auto desired = desiredGainDb (inputDb, numMainChannels, offset, computerParameters);
    // In read mode the smoother follows the lane value; otherwise it moves at most
    // speedDbPerSecond.
    gainDb = parameters.readMode && ! parameters.bypass ? gainSmoother.follow (desired, subBlockSize)
                                                        : gainSmoother.process (desired, parameters.speedDbPerSecond, subBlockSize);

    // The learner hears every update, including those in bypass and read mode.
    learner.addSubBlock (inputDb, inputDb > parameters.idleThresholdDb + learnerActivityMarginDb, subBlockSize);

    recordObservation (inputDb, GainComputer::effectiveTargetDb (sidechainLevelDb, computerParameters));

    // The linear change is spread over the coming 32 samples: from 1.0 towards 2.0 each step adds
    // 0.03125.
    gainStep = (decibelsToGain (gainDb) - gainLinear) * rampStepScale;
    samplesUntilUpdate = subBlockSize;

    updateToneAmounts();
    updateTrim();
}

void RiderEngine::recordObservation (float inputDb, float effectiveTargetDb) noexcept
{
    // Peaks at or below 1e-6 read -120 dB, as the meters do.
    const auto outputPeakDb = outputPeak > outputPeakFloor ? 20.0f * std::log10 (outputPeak) : floorDb;
    const auto reductionDb = limiter.takePeakReductionDb();
    outputPeak = 0.0f;

    // Observations past the buffer's size are dropped; the output peak and limiter reduction are
    // still cleared above.
    if (observationCount < observations.size())
        observations[observationCount++] = { inputDb, gainDb, effectiveTargetDb, outputPeakDb, reductionDb,
                                             gainComputer.isHeldForOtherVoice() };
}

void RiderEngine::updateToneAmounts() noexcept
{
    const auto k = static_cast<float> (rampCoefficient);
    const auto bloomTarget = parameters.bypass ? 0.0f : parameters.bloomPercent;
    const auto gridTarget = parameters.bypass ? 0.0f : parameters.gridPercent;

    bloomAmount = smoothTowards (bloomAmount, bloomTarget, k);
    gridAmount = smoothTowards (gridAmount, gridTarget, k);

    // The approach to zero is only exponential, so a small amount with a near-zero target snaps to
    // exactly 0 and lets the stage switch off.
    if (bloomAmount < toneSnapThreshold && bloomTarget < toneSnapThreshold)
        bloomAmount = 0.0f;

    if (gridAmount < toneSnapThreshold && gridTarget < toneSnapThreshold)
        gridAmount = 0.0f;

    bloomMixStep = (bloomMixAtFullAmount * bloomAmount * 0.01f - bloomMix) * rampStepScale;
    // Bloom keeps running while its target is above zero, even at amount 0, and while its amount
    // fades out; grid runs only while its amount is above zero.
    bloomActive = bloomTarget > 0.0f || bloomAmount > 0.0f;
    gridActive = gridAmount > 0.0f;

    if (gridActive)
        gridEq.setAmount (gridAmount);
}

void RiderEngine::updateTrim() noexcept
{
    const auto k = static_cast<float> (rampCoefficient);
    const auto target = targetTrimLinear();
    trimTarget = smoothTowards (trimTarget, target, k);

    // Within 1e-5 the trim snaps to its target, so the ramp ends with a step of exactly 0 and the
    // unit-trim skip can apply.
    if (std::abs (target - trimTarget) < trimSnapThreshold)
        trimTarget = target;

    trimStep = (trimTarget - trimLinear) * rampStepScale;
}

float RiderEngine::getPeakLevelDb() const noexcept
{
    auto peak = floorDb;

    // Covers every prepared channel, not only those of the last call.
    for (std::size_t ch = 0; ch < numChannels; ++ch)
        peak = std::max (peak, peakDetector.levelDb (ch));

    return peak;
}

float RiderEngine::targetTrimLinear() const noexcept
{
    // Bypass forces unity trim, so the output is not scaled.
    return parameters.bypass ? 1.0f : decibelsToGain (parameters.outputTrimDb);
}

} // namespace vr::dsp
