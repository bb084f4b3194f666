// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TrialEncode.h"

#include "FfmpegAudioReader.h"

#include <algorithm>

namespace vr::render
{

namespace
{
// The stretches are joined with short fades and silences, so the joins add no peaks of their own.
constexpr double fadeSeconds = 0.01;
// The silence put before each kept stretch. At 48 kHz it is 9600 samples, and the fade is 480.
constexpr double gapSeconds = 0.2;

// Takes the largest absolute sample across all channels, one getMagnitude call per channel. An
// empty buffer gives 0.
float peakOf (const juce::AudioBuffer<float>& buffer)
{
    auto peak = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = std::max (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));

    return peak;
}
} // namespace

// stretchLength is stretchSeconds times the rate, so 96000 samples at 48 kHz. The filling buffer
// is sized once and reused for every stretch.
TrialEncode::TrialEncode (int numChannels, double rate)
    : channels (numChannels), sampleRate (rate), stretchLength (juce::roundToInt (stretchSeconds * rate))
{
    filling.samples.setSize (channels, stretchLength);
    kept.reserve (maxStretches);
}

void TrialEncode::add (const float* const* source, int numSamples)
{
    for (int done = 0; done < numSamples;)
    {
        // Copies in chunks that never overrun the stretch being filled. With 95000 samples already
        // filled and 4096 added, 1000 close the stretch and the other 3096 start the next one. A
        // tail shorter than a stretch is never kept.
        const auto n = std::min (numSamples - done, stretchLength - filled);

        for (int ch = 0; ch < channels; ++ch)
            filling.samples.copyFrom (ch, filled, source[ch] + done, n);

        filled += n;
        done += n;
        // position counts every sample added, so position minus stretchLength is where the stretch
        // just filled began.
        position += n;

        if (filled == stretchLength)
            keepFilledStretch();
    }
}

void TrialEncode::keepFilledStretch()
{
    filling.peak = peakOf (filling.samples);
    filling.start = position - stretchLength;
    // Once filled is reset, the next add overwrites filling. The stretch must be copied or swapped
    // out before then.
    filled = 0;

    if (static_cast<int> (kept.size()) < maxStretches)
    {
        kept.push_back (filling);
        return;
    }

    // The filled stretch takes the place of the quietest kept, when it peaks higher.
    auto quietest = std::min_element (kept.begin(), kept.end(), [] (const auto& a, const auto& b) { return a.peak < b.peak; });

    // A tie keeps the stretch already kept. The evicted quietest stretch lands in filling, whose
    // same-sized buffer the next add reuses.
    if (filling.peak > quietest->peak)
        std::swap (*quietest, filling);
}

// Sorting by start plays the trial in timeline order. The pointers stay valid only while kept is
// not changed.
std::vector<const TrialEncode::Stretch*> TrialEncode::stretchesInOrder() const
{
    std::vector<const Stretch*> inOrder;

    for (const auto& stretch : kept)
        inOrder.push_back (&stretch);

    std::sort (inOrder.begin(), inOrder.end(), [] (const auto* a, const auto* b) { return a->start < b->start; });
    return inOrder;
}

// The shift is after minus before. A level of -16.0 before and -16.3 after gives levelDb -0.3. It
// is empty when fewer than one whole stretch was added, or when any of the four figures is
// missing.
std::optional<TrialEncode::Shift> TrialEncode::measure (const FileRenderer::WriterFactory& encoder, DeliveryMeasure what) const
{
    if (kept.empty())
        return std::nullopt;

    // This meter is fed exactly the pieces that are written, gaps and fades included, so both
    // sides measure the same audio.
    FiguresMeter before (channels, sampleRate, what);
    juce::MemoryBlock encoded;

    if (! encodeStretches (encoder, before, encoded))
        return std::nullopt;

    const auto after = decodedFigures (encoded, what);
    const auto figuresBefore = before.figures();

    if (! after || ! figuresBefore.level || ! after->level || ! figuresBefore.truePeakDbtp || ! after->truePeakDbtp)
        return std::nullopt;

    return Shift { *after->level - *figuresBefore.level, *after->truePeakDbtp - *figuresBefore.truePeakDbtp };
}

bool TrialEncode::encodeStretches (const FileRenderer::WriterFactory& encoder, FiguresMeter& before, juce::MemoryBlock& encoded) const
{
    auto writer = encoder (new juce::MemoryOutputStream (encoded, false), sampleRate, channels);

    if (writer == nullptr)
        return false;

    const auto fade = juce::roundToInt (fadeSeconds * sampleRate);
    const auto gap = juce::roundToInt (gapSeconds * sampleRate);
    // One piece holds the gap followed by a whole stretch. It is reused for each stretch in turn.
    juce::AudioBuffer<float> piece (channels, gap + stretchLength);

    for (const auto* stretch : stretchesInOrder())
    {
        piece.clear (0, gap);

        for (int ch = 0; ch < channels; ++ch)
        {
            piece.copyFrom (ch, gap, stretch->samples, ch, 0, stretchLength);
            // The fade-in covers the first fade samples of the stretch and the fade-out its last
            // fade samples. The gap itself is left untouched.
            piece.applyGainRamp (ch, gap, fade, 0.0f, 1.0f);
            piece.applyGainRamp (ch, gap + stretchLength - fade, fade, 1.0f, 0.0f);
        }

        before.add (piece.getArrayOfReadPointers(), piece.getNumSamples());

        if (! writer->writeFromFloatArrays (piece.getArrayOfReadPointers(), channels, piece.getNumSamples()))
            return false;
    }

    // encoded holds the complete encoding only after this flush succeeds.
    return writer->flush();
}

std::optional<FiguresMeter::Figures> TrialEncode::decodedFigures (const juce::MemoryBlock& encoded, DeliveryMeasure what)
{
    // With false, the input stream reads encoded in place instead of copying it, so encoded must
    // outlive the reader.
    const auto reader = FfmpegAudioReader::open (std::make_unique<juce::MemoryInputStream> (encoded, false));
    return reader != nullptr ? FiguresMeter::measureAll (*reader, what) : std::nullopt;
}

} // namespace vr::render
