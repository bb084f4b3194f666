// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "DeliveryMeasure.h"
#include "FileRenderer.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

class TolvaneProcessor;

namespace vr::render
{

// The ride chosen for a delivery. A ride of the widest reach (ranges of 12 dB) is tried on the
// whole file at targets from 3 dB over the voice's staged level (without staging, the delivery's)
// down to 12 dB under it, each measured over what the render writes: its level, its loudness range
// (EBU Tech 3342, as libebur128 gives it), and how deep the limiters reach at the gain that brings
// the ride to the target, the loudness the delivery's limiter takes made up. A lower target leaves
// the ride more room to lift the quiet phrases (a narrower range) but asks a larger gain after it,
// which the limiter pays for at the peaks; so the candidates are tried from the highest target
// down, two at a time, and the lower ones are left once a candidate limits past what may be kept or
// (with a range asked for) meets the range. The candidates leave the peaks to the delivery's
// true-peak limiter, which holds them after the final gain: the plug-in's own limiter, before that
// gain, would hold peaks the gain then lowers, or add its reduction to the delivery's on the same
// peak. With a range asked for (--max-lra), kept: the ride that meets it with the least limiting
// within the limiters' budget. Without, the ride as set is measured first and kept if its range is
// 8 LU or less, else unless a candidate levels clearly better (a range 1 LU narrower or more) with
// the limiters no deeper than the budget or than the ride as set takes them: the narrowest such.
class RideChoice
{
public:
    struct Ride
    {
        float targetDb = -18.0f;
        float rangeDb = 6.0f;
        float detectorMs = 50.0f;
        bool ownLimiter = true; // the plug-in's limiter
    };

    struct Tried
    {
        Ride ride;
        double level = 0.0;            // LUFS or dB RMS, as the delivery measures, before its gain
        std::optional<double> rangeLu; // loudness range of the ridden result (0 for one too short to have one)
        double limiterDb = 0.0;        // how deep the limiters reach together on any peak: the plug-in's, and the
                                       // delivery's estimated from the sample peaks (not between samples) at the
                                       // gain it will give, the loudness its limiter takes made up
        bool asSet = false;            // the ride as it was set, not a candidate
        juce::String verdict;          // why it was taken, kept or passed over
    };

    struct Result
    {
        std::optional<Tried> chosen;
        juce::String error;       // why no ride can be delivered: the range asked for is out of reach within the budget
        std::vector<Tried> tried; // the ride as set, then every candidate tried, as measured
    };

    RideChoice (double targetLevel, double ceilingDbtp, std::optional<double> maxLraLu, double limiterBudgetDb, DeliveryMeasure measure);

    // Rides the input with the candidates it needs (the processor's other settings as they are) and sets the
    // chosen ride on the processor, or leaves the ride as it was set. Nothing is chosen, and no
    // error given, when a ride has no level (a silent input) or was stopped, or when the ride as
    // set is kept (with a range asked for, it is a candidate too). progress gets 0 to 1, from two
    // threads at once (the candidates ride in pairs), so it must be safe to call so.
    [[nodiscard]] Result choose (TolvaneProcessor& processor, const juce::File& input, const juce::File& sidechain,
                                 const FileRenderer::Progress& progress);

    // The ride as the user set it, measured the same way: an error when its range is over the one
    // asked for.
    [[nodiscard]] Result check (TolvaneProcessor& processor, const juce::File& input, const juce::File& sidechain,
                                const FileRenderer::Progress& progress);

    // The candidates: the ride's target this far from the voice's staged level (without staging, the
    // delivery's), at the widest reach, highest first.
    static constexpr double targetOffsetsDb[] = { 3.0, 0.0, -3.0, -6.0, -9.0, -12.0 };
    static constexpr float rangeDb = 12.0f;

    // The deepest the limiters may be allowed to reach at a peak (--limiter-budget's highest).
    static constexpr double mostLimiterBudgetDb = 12.0;
    static constexpr float detectorMs = 200.0f;

    static void apply (TolvaneProcessor& processor, const Ride& ride);

    // Each pass rides the input brought to the level the ride works at (inputGain), and the
    // candidates' targets lie around that level (voiceLevelDb) instead of the delivery's: a ride's
    // range follows its target against the voice, not against the delivery.
    void stageInput (float inputGain, double voiceLevelDb) noexcept
    {
        stagingGain = inputGain;
        voiceLevel = voiceLevelDb;
    }

private:
    // The rides set and measured in order, two at a time (the second on the twin), until a pair
    // leaves the lower ones unneeded; empty where a ride had nothing to measure or was stopped.
    // The processor keeps the last ride set.
    [[nodiscard]] std::optional<std::vector<Tried>> rideInPairs (TolvaneProcessor& processor, TolvaneProcessor& twin,
                                                                 std::span<const Ride> rides, double limiterAllowedDb,
                                                                 const juce::File& input, const juce::File& sidechain,
                                                                 const FileRenderer::Progress& progress);
    // A lower target only limits more: past the limiter allowed, or once the range asked for is
    // met, the candidates under this one cannot be chosen.
    [[nodiscard]] bool lowerTargetsUnneeded (const Tried& tried, double limiterAllowedDb) const
    {
        return tried.limiterDb > limiterAllowedDb || (maxLra && meetsRange (tried));
    }
    static void restore (TolvaneProcessor& processor, const std::vector<float>& values);

    enum class Cores
    {
        one, // another pass runs beside it
        two
    };

    // The processor's ride as it is set (asSet describes it), measured.
    [[nodiscard]] std::optional<Tried> ride (TolvaneProcessor& processor, const Ride& asSet, const juce::File& input,
                                             const juce::File& sidechain, const FileRenderer::Progress& progress, Cores cores);
    // tried: the ride as set first, then the candidates, as measured.
    [[nodiscard]] Result pickForRange (std::vector<Tried> tried) const;
    [[nodiscard]] Result pickBetterThan (std::vector<Tried> tried) const;
    // Without a range asked for, a candidate may limit as deep as the budget, or as the ride as set.
    [[nodiscard]] double limiterAllowedBeside (const Tried& asSet) const { return std::max (budget, asSet.limiterDb); }
    [[nodiscard]] static Ride describe (TolvaneProcessor& processor);
    [[nodiscard]] static double rangeOf (const Tried& tried) { return tried.rangeLu.value_or (0.0); }
    // libebur128's ranges come in tenths, which a typed figure may miss by a rounding.
    [[nodiscard]] bool meetsRange (const Tried& tried) const { return ! maxLra || rangeOf (tried) <= *maxLra + 1.0e-6; }

    // How much narrower a candidate's range must be to replace the ride as set.
    static constexpr double clearlyNarrowerLu = 1.0;
    // Without a range asked for, a ride as set that keeps the range this narrow is kept untried:
    // the range EBU guidance gives for listening on the move.
    static constexpr double comfortableRangeLu = 8.0;

    double target;
    double ceiling;
    std::optional<double> maxLra;
    double budget;
    DeliveryMeasure measure;
    float stagingGain = 1.0f;
    std::optional<double> voiceLevel;
};

} // namespace vr::render
