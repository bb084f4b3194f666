// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PublishedCheck.h"

#include "FfmpegAudioReader.h"
#include "ProgressShare.h"
#include "TrialEncode.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace vr::render
{

namespace
{
// Under the ceiling with room for the meters' rounding; a true peak a hair over is refused.
constexpr double overshootMarginDb = 0.2;

// One decimal and the unit, or "no" and the unit when there is no figure: -16.24 with "LUFS" gives
// "-16.2 LUFS".
juce::String oneDecimal (std::optional<double> value, const char* unit)
{
    return value ? juce::String (*value, 1) + " " + unit : juce::String ("no ") + unit;
}
} // namespace

PublishedCheck::PublishedCheck (Aim asked, DeliveryMeasure what, FileRenderer::WriterFactory trialEncoder)
    : promised (asked), current (asked), measure (what), encoder (std::move (trialEncoder))
{
}

std::optional<PublishedCheck::Figures> PublishedCheck::measureFile (const juce::File& file, DeliveryMeasure what,
                                                                    const std::function<void (double)>& progress)
{
    const auto reader = FfmpegAudioReader::open (file.createInputStream());
    // A stream the decoder cannot open gives no figures, which accept counts as unreadable.
    return reader != nullptr ? FiguresMeter::measureAll (*reader, what, progress) : std::nullopt;
}

FileRenderer::Result PublishedCheck::process (FileRenderer& renderer, PublishedCheck* check, const FileRenderer::Progress& pass)
{
    if (check == nullptr)
        return renderer.process (pass);

    // Writing reports over 0 to 0.75 and measuring over 0.75 to 1: a measuring fraction of 0.5
    // shows as 0.875.
    constexpr auto measuringShare = 0.25;
    check->progress = [pass] (double fraction) { pass (1.0 - measuringShare + fraction * measuringShare); };
    auto result = renderer.process (shareOf (pass, 0.0, 1.0 - measuringShare));
    check->progress = {}; // it holds the pass's locals
    return result;
}

bool PublishedCheck::meets (const Figures& measured) const
{
    // A true peak over the ceiling fails whatever the loudness; a file with no true-peak figure is
    // not failed here.
    if (measured.truePeakDbtp && *measured.truePeakDbtp > promised.ceilingDbtp)
        return false;

    if (! promised.loudnessLufs)
        return true;

    // With loudness promised, no level fails: promised -16, measured -16.3 misses by 0.3, over the
    // 0.2 tolerance.
    return measured.level && std::abs (*measured.level - *promised.loudnessLufs) <= loudnessToleranceLu;
}

bool PublishedCheck::accept (const juce::File& written)
{
    // Counted before measuring, so an unreadable file still uses one of the encodes.
    ++encodeCount;
    figures = measureFile (written, measure, progress);
    unreadable = ! figures;

    if (unreadable)
        return false;

    if (meets (*figures))
        return true;

    aimAgainst (*figures);
    return false;
}

void PublishedCheck::aimAgainst (const Figures& published)
{
    // Lowers the working ceiling, not the promise, so misses add up: ceiling -1, peak -0.4 lowers
    // it by 0.6 + 0.2 = 0.8.
    if (published.truePeakDbtp && *published.truePeakDbtp > promised.ceilingDbtp)
        current.ceilingDbtp -= *published.truePeakDbtp - promised.ceilingDbtp + overshootMarginDb;

    // Promised -16, published -16.5: the aim rises by 0.5.
    if (promised.loudnessLufs && current.loudnessLufs && published.level)
        *current.loudnessLufs += *promised.loudnessLufs - *published.level;
}

void PublishedCheck::foresee (const TrialEncode& trial)
{
    if (! encoder)
        return;

    // The delivery lands on its aim before the encoder; the encoder then moves it as in the trial.
    if (const auto shift = trial.measure (encoder, measure))
        aimAgainst ({ current.loudnessLufs ? std::optional (*current.loudnessLufs + shift->levelDb) : std::nullopt,
                      current.ceilingDbtp + std::max (0.0, shift->truePeakDb) });
}

juce::String PublishedCheck::describePublished() const
{
    if (! figures)
        return "not readable";

    // The level is shown in the unit of the delivery's measure.
    return oneDecimal (figures->level, unitOf (measure)) + ", " + oneDecimal (figures->truePeakDbtp, "dBTP");
}

} // namespace vr::render
