// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Biquad.h"

#include <cstddef>
#include <vector>

namespace vr::dsp
{

// Adds a level-independent second harmonic: the band-limited signal squared, divided by its own
// envelope, with the DC part removed.
class Bloom
{
public:
    struct ChannelState
    {
        double envelope = 0.0;
        double lastSquare = 0.0;
        double lastOutput = 0.0;
    };

    void prepare (double sampleRate, std::size_t maxBlockSize, std::size_t numChannels);
    void reset() noexcept;

    // x plus mix times the harmonic component; the engine's mix reaches 0.25 at 100 %.
    float processSample (std::size_t channel, float x, float mix) noexcept;

private:
    Biquad lowPass;
    std::vector<ChannelState> channels;
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    double dcCoefficient = 0.0;
    double envelopeFloor = 0.01;
};

} // namespace vr::dsp
