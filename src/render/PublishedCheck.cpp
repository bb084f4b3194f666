// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PublishedCheck.h"

#include "FfmpegAudioReader.h"
#include "LoudnessMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace vr::render
{

namespace
{
// Under the ceiling with room for the meters' rounding; a true peak a hair over is refused.
constexpr double overshootMarginDb = 0.2;

juce::String oneDecimal (std::optional<double> value, const char* unit)
{
    return value ? juce::String (*value, 1) + " " + unit : juce::String ("no ") + unit;
}
} // namespace

PublishedCheck::PublishedCheck (Aim asked) : promised (asked), current (asked) {}

std::optional<PublishedCheck::Figures> PublishedCheck::measure (const juce::File& file)
{
    auto reader = FfmpegAudioReader::open (file.createInputStream().release());

    if (reader == nullptr)
        return std::nullopt;

    const auto channels = static_cast<int> (reader->numChannels);
    LoudnessMeter meter (channels, reader->sampleRate);
    juce::AudioBuffer<float> buffer (channels, 1 << 14);

    for (juce::int64 p = 0; p < reader->lengthInSamples;)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (buffer.getNumSamples(), reader->lengthInSamples - p));

        if (! reader->read (&buffer, 0, n, p, true, true))
            return std::nullopt;

        meter.add (buffer, n);
        p += n;
    }

    return Figures { meter.integratedLufs(), meter.truePeakDbtp() };
}

bool PublishedCheck::meets (const Figures& measured) const
{
    if (measured.truePeakDbtp && *measured.truePeakDbtp > promised.ceilingDbtp)
        return false;

    if (! promised.loudnessLufs)
        return true;

    return measured.integratedLufs && std::abs (*measured.integratedLufs - *promised.loudnessLufs) <= loudnessToleranceLu;
}

bool PublishedCheck::accept (const juce::File& written)
{
    ++encodeCount;
    figures = measure (written);

    if (! figures)
        return false;

    if (meets (*figures))
        return true;

    if (figures->truePeakDbtp && *figures->truePeakDbtp > promised.ceilingDbtp)
        current.ceilingDbtp -= *figures->truePeakDbtp - promised.ceilingDbtp + overshootMarginDb;

    if (promised.loudnessLufs && current.loudnessLufs && figures->integratedLufs)
        *current.loudnessLufs += *promised.loudnessLufs - *figures->integratedLufs;

    return false;
}

juce::String PublishedCheck::describePublished() const
{
    if (! figures)
        return "not readable";

    return oneDecimal (figures->integratedLufs, "LUFS") + ", " + oneDecimal (figures->truePeakDbtp, "dBTP");
}

} // namespace vr::render
