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

// Gives the value with one decimal and its unit, such as "-16.2 LUFS", or "no LUFS" when there is
// no value.
juce::String oneDecimal (std::optional<double> value, const char* unit)
{
    return value ? juce::String (*value, 1) + " " + unit : juce::String ("no ") + unit;
}
} // namespace

// promised keeps what was asked. current starts equal to it and moves after each missed encode.
PublishedCheck::PublishedCheck (Aim asked, DeliveryMeasure what) : promised (asked), current (asked), measure (what) {}

std::optional<PublishedCheck::Figures> PublishedCheck::measureFile (const juce::File& file, DeliveryMeasure what)
{
    auto stream = file.createInputStream();

    if (stream == nullptr)
        return std::nullopt;

    // The reader owns the stream once it opens; a refusal leaves it here.
    auto reader = FfmpegAudioReader::open (stream.get());

    if (reader == nullptr)
        return std::nullopt;

    stream.release();

    const auto channels = static_cast<int> (reader->numChannels);
    LoudnessMeter meter (channels, reader->sampleRate);
    // Reads the file in blocks of 16384 samples.
    juce::AudioBuffer<float> buffer (channels, 1 << 14);
    double energy = 0.0;

    for (juce::int64 p = 0; p < reader->lengthInSamples;)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (buffer.getNumSamples(), reader->lengthInSamples - p));

        // A read that fails partway gives no figures, the same as a file that cannot be opened.
        if (! reader->read (&buffer, 0, n, p, true, true))
            return std::nullopt;

        meter.add (buffer, n);

        for (int ch = 0; ch < channels; ++ch)
            energy += energyOf ({ buffer.getReadPointer (ch), static_cast<std::size_t> (n) });

        p += n;
    }

    const auto counted = static_cast<double> (reader->lengthInSamples) * channels;
    // Example: energy 2000 over 200000 counted samples gives 10·log10(0.01) = −20 dB. Zero energy
    // gives no figure.
    const auto rms = energy > 0.0 && counted > 0.0 ? std::optional (10.0 * std::log10 (energy / counted)) : std::nullopt;
    // The true peak comes from the meter whichever measure the level uses.
    return Figures { what == DeliveryMeasure::rms ? rms : meter.integratedLufs(), meter.truePeakDbtp() };
}

bool PublishedCheck::meets (const Figures& measured) const
{
    // A peak over the promised ceiling fails whatever the loudness. With no true-peak figure, this
    // test passes.
    if (measured.truePeakDbtp && *measured.truePeakDbtp > promised.ceilingDbtp)
        return false;

    // With a ceiling alone there is no loudness to meet.
    if (! promised.loudnessLufs)
        return true;

    // The level must lie within 0.2 of the promise either way; a missing level fails.
    return measured.level && std::abs (*measured.level - *promised.loudnessLufs) <= loudnessToleranceLu;
}

bool PublishedCheck::accept (const juce::File& written)
{
    // An encode is counted even when the file cannot be read back.
    ++encodeCount;
    figures = measureFile (written, measure);
    unreadable = ! figures;

    if (unreadable)
        return false;

    if (meets (*figures))
        return true;

    // Example: a promise of −1.0 and a measured −0.4 lower the current ceiling by 0.6 + 0.2 = 0.8,
    // to −1.8 for the next encode. Later misses lower it further from there.
    if (figures->truePeakDbtp && *figures->truePeakDbtp > promised.ceilingDbtp)
        current.ceilingDbtp -= *figures->truePeakDbtp - promised.ceilingDbtp + overshootMarginDb;

    if (promised.loudnessLufs && current.loudnessLufs && figures->level)
        *current.loudnessLufs += *promised.loudnessLufs - *figures->level;

    return false;
}

juce::String PublishedCheck::describePublished() const
{
    if (! figures)
        return "not readable";

    return oneDecimal (figures->level, unitOf (measure)) + ", " + oneDecimal (figures->truePeakDbtp, "dBTP");
}

} // namespace vr::render
