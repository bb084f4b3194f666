// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LoudnessDelivery.h"

#include <cmath>

namespace vr::render
{

LoudnessDelivery::LoudnessDelivery (double gain, double ceiling) : gainDb (gain), ceilingDbtp (ceiling)
{
}

FileRenderer::OutputStage LoudnessDelivery::stageFor (double rate, int numChannels)
{
    sampleRate = rate;
    limiter.prepare (rate, static_cast<std::size_t> (numChannels), ceilingDbtp - ceilingMarginDb);
    const auto gainLinear = static_cast<float> (std::pow (10.0, gainDb / 20.0));

    return { [this, gainLinear] (float* const* channels, int channelCount, int numSamples) {
                for (int ch = 0; ch < channelCount; ++ch)
                    juce::FloatVectorOperations::multiply (channels[ch], gainLinear, numSamples);

                limiter.process ({ channels, static_cast<std::size_t> (channelCount) }, static_cast<std::size_t> (numSamples));
            },
             static_cast<int> (limiter.getLatencySamples()) };
}

bool LoudnessDelivery::mayLimit (double samplePeak, double gainAskedDb, double ceilingAskedDbtp) noexcept
{
    const auto ceiling = std::pow (10.0, (ceilingAskedDbtp - ceilingMarginDb) / 20.0);
    return samplePeak * std::pow (10.0, gainAskedDb / 20.0) * vr::dsp::TruePeakLimiter::interpolatorBound() > ceiling;
}

int LoudnessDelivery::latencyFor (double sampleRate) noexcept
{
    return static_cast<int> (vr::dsp::TruePeakLimiter::latencyFor (sampleRate));
}

double LoudnessDelivery::limitedSeconds() const noexcept
{
    return static_cast<double> (limiter.getLimitedSamples()) / sampleRate;
}

} // namespace vr::render
