#include "LoudnessDelivery.h"

#include "LoudnessMeter.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace vr::render
{

namespace
{
struct Measured
{
    std::optional<double> integratedLufs;
    double samplePeak = 0.0;
    juce::String error;
    bool interrupted = false;
};

// What the written file would hold, measured block by block: everything after the delays.
class WrittenResultMeter
{
public:
    WrittenResultMeter (int numChannels, double sampleRate, juce::int64 delay)
        : meter (numChannels, sampleRate, LoudnessMeter::Measures::integratedOnly), skip (delay)
    {
    }

    void add (float* const* channels, int numChannels, int numSamples)
    {
        const auto offset = static_cast<int> (std::min<juce::int64> (skip, numSamples));
        skip -= offset;
        const std::array<const float*, 2> start { channels[0] + offset, numChannels > 1 ? channels[1] + offset : nullptr };

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (start[static_cast<std::size_t> (ch)], numSamples - offset);
            samplePeak = std::max ({ samplePeak, static_cast<double> (-range.getStart()), static_cast<double> (range.getEnd()) });
        }

        meter.add (start.data(), numSamples - offset);
    }

    [[nodiscard]] Measured result() const { return { meter.integratedLufs(), samplePeak, {}, false }; }

private:
    LoudnessMeter meter;
    juce::int64 skip;
    double samplePeak = 0.0;
};

// One pass without writing: the ride of input by a fresh processor holding `source`'s state,
// through `delivery` when there is one.
Measured measurePass (TolvaneProcessor& source, const juce::File& input, const juce::File& sidechain, LoudnessDelivery* delivery,
                      const FileRenderer::Progress& progress)
{
    juce::MemoryBlock state;
    source.getStateInformation (state);
    TolvaneProcessor riding;
    riding.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    FileRenderer renderer (riding);

    if (const auto opened = renderer.open (input, sidechain, {}); ! opened.ok())
        return { std::nullopt, 0.0, opened.message, false };

    auto deliveryStage = delivery != nullptr ? delivery->stageFor (renderer.getSampleRate(), renderer.getNumChannels())
                                             : FileRenderer::OutputStage {};
    WrittenResultMeter meter (renderer.getNumChannels(), renderer.getSampleRate(),
                              static_cast<juce::int64> (renderer.getLatency()) + deliveryStage.latency);

    renderer.setOutputStage ({ [&] (float* const* channels, int numChannels, int numSamples)
                               {
                                   if (deliveryStage.process)
                                       deliveryStage.process (channels, numChannels, numSamples);

                                   meter.add (channels, numChannels, numSamples);
                               },
                               deliveryStage.latency });

    if (const auto result = renderer.process (progress); ! result.ok())
        return { std::nullopt, 0.0, result.message, result.error == FileRenderer::Error::cancelled };

    return meter.result();
}
} // namespace

LoudnessDelivery::Fit LoudnessDelivery::fit (TolvaneProcessor& source, const juce::File& input, const juce::File& sidechain,
                                             std::optional<double> targetLufs, double ceilingDbtp, const FileRenderer::Progress& progress)
{
    if (! targetLufs)
        return { 0.0, {}, false };

    constexpr int maxPasses = 5;

    const auto passProgress = [&] (int pass)
    {
        return [&progress, pass] (double fraction) { return progress ((pass + fraction) / maxPasses); };
    };

    const auto ride = measurePass (source, input, sidechain, nullptr, passProgress (0));

    if (! ride.integratedLufs)
        return { std::nullopt, ride.error, ride.interrupted };

    const auto linearGainDb = *targetLufs - *ride.integratedLufs;
    auto gainDb = linearGainDb;

    // Peaks this far under the ceiling stay under it between samples too: the gain is exact.
    const auto ceiling = std::pow (10.0, (ceilingDbtp - ceilingMarginDb) / 20.0);

    if (ride.samplePeak * std::pow (10.0, gainDb / 20.0) * vr::dsp::TruePeakLimiter::interpolatorBound() <= ceiling)
        return { gainDb, {}, false };

    // The limiter takes a little loudness where it holds peaks, the more the higher the gain: the
    // gain is searched along the secant through the last two passes (the first step assumes the
    // loudness follows the gain one for one, as it does where nothing is limited).
    auto previous = std::pair { 0.0, *ride.integratedLufs };

    for (int pass = 1; pass < maxPasses; ++pass)
    {
        LoudnessDelivery trial (gainDb, ceilingDbtp);
        const auto delivered = measurePass (source, input, sidechain, &trial, passProgress (pass));

        if (! delivered.integratedLufs)
            return { std::nullopt, delivered.error, delivered.interrupted };

        const auto missing = *targetLufs - *delivered.integratedLufs;

        if (std::abs (missing) <= toleranceLu)
            return { gainDb, {}, false };

        if (gainDb >= linearGainDb + maxLimiterShareDb && missing > 0.0)
            break;

        const auto slope = (*delivered.integratedLufs - previous.second) / (gainDb - previous.first);
        previous = { gainDb, *delivered.integratedLufs };
        gainDb = std::min (gainDb + missing / std::clamp (std::isfinite (slope) ? slope : 1.0, 0.2, 1.0),
                           linearGainDb + maxLimiterShareDb);
    }

    return { std::nullopt,
             "cannot reach " + juce::String (*targetLufs, 1) + " LUFS under " + juce::String (ceilingDbtp, 1)
                 + " dBTP without limiting it by more than " + juce::String (maxLimiterShareDb, 0)
                 + " dB of loudness; a lower --loudness or a higher --true-peak will do",
             false };
}


LoudnessDelivery::LoudnessDelivery (double gain, double ceiling) : gainDb (gain), ceilingDbtp (ceiling)
{
}

FileRenderer::OutputStage LoudnessDelivery::stageFor (double rate, int numChannels)
{
    sampleRate = rate;
    limiter.prepare (rate, static_cast<std::size_t> (numChannels), ceilingDbtp - ceilingMarginDb);
    const auto gainLinear = static_cast<float> (std::pow (10.0, gainDb / 20.0));

    return { [this, gainLinear] (float* const* channels, int channelCount, int numSamples)
             {
                 for (int ch = 0; ch < channelCount; ++ch)
                     juce::FloatVectorOperations::multiply (channels[ch], gainLinear, numSamples);

                 limiter.process ({ channels, static_cast<std::size_t> (channelCount) }, static_cast<std::size_t> (numSamples));
             },
             static_cast<int> (limiter.getLatencySamples()) };
}

double LoudnessDelivery::limitedSeconds() const noexcept
{
    return static_cast<double> (limiter.getLimitedSamples()) / sampleRate;
}

} // namespace vr::render
