// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The parameter ids: the keys of the saved state, the presets, the editor's relays and the host's
// automation. Named once here; ParameterTable.h gives each its place and description.
namespace vr::ids
{
inline constexpr const char* target = "target";
inline constexpr const char* rangeUp = "rangeUp";
inline constexpr const char* rangeDown = "rangeDown";
inline constexpr const char* speed = "speed";
inline constexpr const char* tolerance = "tolerance";
inline constexpr const char* idleThreshold = "idleThreshold";
inline constexpr const char* idleReturn = "idleReturn";
inline constexpr const char* lookahead = "lookahead";
inline constexpr const char* detectorWindow = "detectorWindow";
inline constexpr const char* kWeighting = "kWeighting";
inline constexpr const char* musicSensitivity = "musicSensitivity";
inline constexpr const char* musicCalibration = "musicCalibration";
inline constexpr const char* mode = "mode";
inline constexpr const char* ride = "ride";
inline constexpr const char* bloom = "bloom";
inline constexpr const char* grid = "grid";
inline constexpr const char* outputTrim = "outputTrim";
inline constexpr const char* ceiling = "ceiling";
inline constexpr const char* limiter = "limiter";
inline constexpr const char* bypass = "bypass";

} // namespace vr::ids
