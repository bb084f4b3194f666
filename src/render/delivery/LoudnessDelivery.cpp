// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LoudnessDelivery.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vr::render
{

LoudnessDelivery::LoudnessDelivery (double gain, double ceiling) : gainDb (gain), ceilingDbtp (ceiling)
{
}

FileRenderer::OutputStage LoudnessDelivery::stageFor (double rate, int numChannels)
{
    // The rate is kept for the window length and for turning limited samples into seconds.
    sampleRate = rate;
    // The limiter holds below the asked ceiling by the margin: -1.0 dBTP asked becomes -1.1 dBTP.
    limiter.prepare (rate, static_cast<std::size_t> (numChannels), ceilingDbtp - ceilingMarginDb);
    // The gain in dB becomes a linear factor: +6 dB multiplies by about 1.995.
    const auto gainLinear = static_cast<float> (std::pow (10.0, gainDb / 20.0));

    return { [this, gainLinear] (float* const* channels, int channelCount, int numSamples) {
                for (int ch = 0; ch < channelCount; ++ch)
                    juce::FloatVectorOperations::multiply (channels[ch], gainLinear, numSamples);

                limit (channels, channelCount, numSamples);
            },
             static_cast<int> (limiter.getLatencySamples()) };
}

void LoudnessDelivery::countLimitingPerWindow (double windowSeconds, juce::int64 delaySamples)
{
    // As the report's statistics cut the file into windows.
    window = std::max (1, static_cast<int> (windowSeconds * sampleRate));
    // Starting the position at minus the delay leaves the first delaySamples samples outside every
    // window.
    position = -delaySamples;
    limitedPerWindow.clear();
}

// In pieces that end where the output's windows do, each piece's limited samples counted to its window.
void LoudnessDelivery::limit (float* const* channels, int channelCount, int numSamples)
{
    for (int done = 0; done < numSamples;)
    {
        auto n = numSamples - done;

        if (window > 0)
            n = static_cast<int> (std::min<juce::int64> (n, position < 0 ? -position : window - position % window));

        jassert (channelCount <= 2);
        // The piece holds at most two channels; a second pointer is null for mono.
        std::array<float*, 2> piece { channels[0] + done, channelCount > 1 ? channels[1] + done : nullptr };
        // The samples this piece limited are the difference in the limiter's running count across
        // it.
        const auto before = limiter.getLimitedSamples();
        limiter.process ({ piece.data(), static_cast<std::size_t> (channelCount) }, static_cast<std::size_t> (n));

        if (window > 0 && position >= 0)
        {
            const auto index = static_cast<std::size_t> (position / window);

            // The vector grows to reach each window as its first piece arrives.
            if (index >= limitedPerWindow.size())
                limitedPerWindow.resize (index + 1, 0);

            limitedPerWindow[index] += static_cast<juce::uint32> (limiter.getLimitedSamples() - before);
        }

        if (window > 0)
            position += n;

        done += n;
    }
}

double LoudnessDelivery::limitedSecondsWithin (const std::vector<bool>& activeWindows) const
{
    juce::uint64 limited = 0;

    // Windows beyond either vector's length add nothing.
    for (std::size_t k = 0; k < std::min (activeWindows.size(), limitedPerWindow.size()); ++k)
        if (activeWindows[k])
            limited += limitedPerWindow[k];

    return static_cast<double> (limited) / sampleRate;
}

bool LoudnessDelivery::mayLimit (double samplePeak, double gainAskedDb, double ceilingAskedDbtp) noexcept
{
    const auto ceiling = std::pow (10.0, (ceilingAskedDbtp - ceilingMarginDb) / 20.0);
    // The ride's largest sample, raised by the gain and by the interpolator's bound between
    // samples, is compared with the limiter's own ceiling.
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
