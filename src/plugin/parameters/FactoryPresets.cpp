// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FactoryPresets.h"

#include "ParameterIds.h"

namespace vr
{

namespace
{
// One preset's values in the same column order as the table in createFactoryPresets; the braced
// lists fill these fields by position, so the two orders must match.
struct Settings
{
    float rangeUp, rangeDown, speed, tolerance, idleThreshold, idleReturn, lookahead, detectorWindow, kWeighting,
        musicSensitivity, bloom, grid;
};

// Pairs each field with its id, giving every preset the same twelve entries in this order; ids
// outside this list never appear in a preset.
Preset makePreset (const char* name, const Settings& s)
{
    return { name,
             { { ids::rangeUp, s.rangeUp },
               { ids::rangeDown, s.rangeDown },
               { ids::speed, s.speed },
               { ids::tolerance, s.tolerance },
               { ids::idleThreshold, s.idleThreshold },
               { ids::idleReturn, s.idleReturn },
               { ids::lookahead, s.lookahead },
               { ids::detectorWindow, s.detectorWindow },
               { ids::kWeighting, s.kWeighting },
               { ids::musicSensitivity, s.musicSensitivity },
               { ids::bloom, s.bloom },
               { ids::grid, s.grid } } };
}
} // namespace

// Builds a new vector on each call, and a preset's position here is its program index. Warm Lead
// is Standard plus bloom 35 and grid 25, Lift Quiet Phrases is Standard with Range Down set to 0
// dB, and kWeighting 1 is the toggle's on value.
std::vector<Preset> createFactoryPresets()
{
    //                                  up   down speed tol  idle  ret  look det  kw  music bloom grid
    return { makePreset ("Gentle", { 4, 4, 25, 0.5f, -50, 0, 80, 80, 1, 0, 0, 0 }),
             makePreset ("Standard", { 6, 6, 40, 0, -50, 0, 100, 50, 1, 0, 0, 0 }),
             makePreset ("Warm Lead", { 6, 6, 40, 0, -50, 0, 100, 50, 1, 0, 35, 25 }),
             makePreset ("Lift Quiet Phrases", { 6, 0, 40, 0, -50, 0, 100, 50, 1, 0, 0, 0 }),
             makePreset ("Tame Loud Phrases", { 1, 6, 40, 0, -50, 0, 100, 50, 1, 0, 0, 0 }),
             makePreset ("Pop Lead", { 8, 8, 50, 0, -50, 0, 100, 40, 1, 0, 0, 0 }),
             makePreset ("Ballad", { 6, 4, 30, 0.5f, -50, 0, 100, 80, 1, 0, 0, 0 }),
             makePreset ("Rap & Spoken", { 6, 6, 50, 0, -50, 0, 60, 30, 1, 0, 0, 0 }),
             makePreset ("Podcast & Voice-over", { 8, 6, 40, 0, -45, 3, 100, 50, 1, 0, 0, 0 }),
             makePreset ("Backing Vocals", { 4, 4, 30, 0.5f, -50, 0, 100, 60, 1, 0, 0, 0 }),
             makePreset ("Upfront", { 10, 10, 50, 0, -45, 0, 100, 40, 1, 0, 0, 0 }),
             makePreset ("Live Vocal", { 8, 6, 40, 0, -38, 2, 8, 50, 1, 0, 0, 0 }) };
}

} // namespace vr
