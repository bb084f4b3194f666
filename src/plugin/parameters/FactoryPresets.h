// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <vector>

namespace vr
{

// One parameter of a preset, as a plain value in the parameter's own unit (booleans 0 or 1).
struct PresetValue
{
    const char* id;
    float value;
};

struct Preset
{
    const char* name;
    std::vector<PresetValue> values;
};

// The twelve factory presets, in program order. None touches the target, the music calibration,
// the mode, the ride gain, the output stage or the bypass.
std::vector<Preset> createFactoryPresets();

} // namespace vr
