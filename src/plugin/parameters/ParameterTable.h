// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ParameterIds.h"
#include "RiderEngine.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace vr
{

// Everything the plug-in says about one host-visible parameter. The layout the host sees, the
// processor's snapshot for the engine, the editor's relays, the served descriptions and the
// renderer's listing are all made from the table below; nothing else restates it.
struct ParameterSpec
{
    enum class Kind
    {
        number,
        toggle,
        choice
    };

    using EngineParameters = dsp::RiderEngine::Parameters;

    const char* id;
    const char* name;
    Kind kind;
    float min;
    float max;
    std::optional<float> centre; // the value at the middle of a skewed range; none: linear
    float defaultValue;          // in the parameter's unit; a toggle's 0 or 1, a choice's index
    const char* unit;
    int versionHint;
    // Where the engine reads it: a number's field, or the flag a toggle or a choice (index > 0) sets.
    float EngineParameters::*number = nullptr;
    bool EngineParameters::*flag = nullptr;
    std::span<const char* const> choices {};
};

namespace parameter_table_detail
{
using Spec = ParameterSpec;
using Engine = ParameterSpec::EngineParameters;

inline constexpr const char* modeChoices[] = { "Ride", "Read" };

constexpr Spec number (const char* id, const char* name, float min, float max, float defaultValue, const char* unit,
                       float Engine::*field, std::optional<float> centre = std::nullopt, int versionHint = 1)
{
    return { id, name, Spec::Kind::number, min, max, centre, defaultValue, unit, versionHint, field, nullptr, {} };
}

constexpr Spec toggle (const char* id, const char* name, bool defaultValue, bool Engine::*flag, int versionHint = 1)
{
    return { id, name, Spec::Kind::toggle, 0.0f, 1.0f, std::nullopt, defaultValue ? 1.0f : 0.0f, "", versionHint, nullptr, flag, {} };
}

constexpr Spec choice (const char* id, const char* name, std::span<const char* const> choices, int defaultIndex, bool Engine::*flag)
{
    return { id, name, Spec::Kind::choice, 0.0f, static_cast<float> (choices.size() - 1), std::nullopt,
             static_cast<float> (defaultIndex), "", 1, nullptr, flag, choices };
}
} // namespace parameter_table_detail

// In creation order, which is the order the host lists them in; append only, because saved
// projects and host automation depend on the ids. Version hint 2: added in the second layout.
inline constexpr std::array parameterTable = [] {
    using namespace parameter_table_detail;
    return std::array {
        number (ids::target, "Target", -40.0f, 0.0f, -18.0f, "dBFS", &Engine::targetDb, -18.0f),
        number (ids::rangeUp, "Range Up", 0.0f, 12.0f, 6.0f, "dB", &Engine::rangeUpDb),
        number (ids::rangeDown, "Range Down", 0.0f, 12.0f, 6.0f, "dB", &Engine::rangeDownDb),
        number (ids::speed, "Speed", 1.0f, 50.0f, 40.0f, "dB/s", &Engine::speedDbPerSecond, 10.0f),
        number (ids::tolerance, "Tolerance", 0.0f, 3.0f, 0.0f, "dB", &Engine::toleranceDb, 1.0f),
        number (ids::idleThreshold, "Idle Threshold", -80.0f, -20.0f, -50.0f, "dBFS", &Engine::idleThresholdDb),
        number (ids::idleReturn, "Idle Return", 0.0f, 10.0f, 0.0f, "s", &Engine::idleReturnSeconds, 3.0f),
        number (ids::lookahead, "Lookahead", 0.0f, 100.0f, 100.0f, "ms", &Engine::lookaheadMs, 20.0f),
        number (ids::detectorWindow, "Detector", 20.0f, 500.0f, 50.0f, "ms", &Engine::detectorWindowMs, 100.0f),
        toggle (ids::kWeighting, "K-Weighting", true, &Engine::kWeighting),
        number (ids::musicSensitivity, "Music Sensitivity", 0.0f, 1.0f, 0.0f, "", &Engine::musicSensitivity),
        number (ids::musicCalibration, "Music Calibration", -40.0f, 0.0f, -18.0f, "dBFS", &Engine::musicCalibrationDb, -18.0f),
        choice (ids::mode, "Mode", modeChoices, 0, &Engine::readMode),
        number (ids::ride, "Ride", -12.0f, 12.0f, 0.0f, "dB", &Engine::rideDb),
        number (ids::bloom, "Bloom", 0.0f, 100.0f, 0.0f, "%", &Engine::bloomPercent),
        number (ids::grid, "Grid", 0.0f, 100.0f, 0.0f, "%", &Engine::gridPercent),
        number (ids::outputTrim, "Output", -12.0f, 12.0f, 0.0f, "dB", &Engine::outputTrimDb),
        number (ids::ceiling, "Ceiling", -12.0f, 0.0f, -1.0f, "dBFS", &Engine::ceilingDb, -3.0f, 2),
        toggle (ids::limiter, "Limiter", true, &Engine::limiterEnabled, 2),
        toggle (ids::bypass, "Bypass", false, &Engine::bypass),
    };
}();

inline constexpr std::size_t numParameters = parameterTable.size();

// The position of an id in the table; numParameters for an id it does not hold.
constexpr std::size_t parameterIndex (std::string_view id) noexcept
{
    for (std::size_t i = 0; i < numParameters; ++i)
        if (id == parameterTable[i].id)
            return i;

    return numParameters;
}

// The table's entry for an id; the id must be one of ours.
constexpr const ParameterSpec& parameterSpec (std::string_view id) noexcept
{
    return parameterTable[parameterIndex (id)];
}

} // namespace vr
