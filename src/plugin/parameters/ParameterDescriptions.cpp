// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ParameterDescriptions.h"

#include "FactoryPresets.h"
#include "ParameterTable.h"

#include <array>
#include <charconv>

namespace vr
{

namespace
{
// Shortest text that reads back as the same float.
std::string number (float value)
{
    // 32 characters hold any float in shortest form; to_chars without a format gives the shortest
    // text that reads back exactly, so -18.0f prints as -18 and 0.5f as 0.5.
    std::array<char, 32> text {};
    const auto end = std::to_chars (text.data(), text.data() + text.size(), value).ptr;
    return { text.data(), end };
}

// Our names and units are plain ASCII; quotes and backslashes are escaped all the same.
std::string quoted (const char* text)
{
    std::string result = "\"";

    for (; *text != 0; ++text)
    {
        if (*text == '"' || *text == '\\')
            result += '\\';

        result += *text;
    }

    return result + "\"";
}

// Kind::number falls through to the return after the switch, which also covers any value outside
// the enum.
const char* kindName (ParameterSpec::Kind kind)
{
    switch (kind)
    {
        case ParameterSpec::Kind::toggle: return "toggle";
        case ParameterSpec::Kind::choice: return "choice";
        case ParameterSpec::Kind::number: break;
    }

    return "number";
}

std::string describe (const ParameterSpec& spec)
{
    std::string text = "{ \"id\": " + quoted (spec.id) + ", \"name\": " + quoted (spec.name) + ", \"kind\": " + quoted (kindName (spec.kind))
                       + ", \"min\": " + number (spec.min) + ", \"max\": " + number (spec.max);

    // Only skewed ranges carry a centre; Speed adds "centre": 10, while linear ones omit the key.
    if (spec.centre)
        text += ", \"centre\": " + number (*spec.centre);

    text += ", \"default\": " + number (spec.defaultValue) + ", \"unit\": " + quoted (spec.unit)
            + ", \"versionHint\": " + std::to_string (spec.versionHint);

    // Only choice parameters have a list; Mode gives ["Ride", "Read"].
    if (! spec.choices.empty())
    {
        text += ", \"choices\": [";

        for (std::size_t i = 0; i < spec.choices.size(); ++i)
            text += (i > 0 ? ", " : "") + quoted (spec.choices[i]);

        text += "]";
    }

    return text + " }";
}

std::string describe (const Preset& preset)
{
    std::string text = "{ \"name\": " + quoted (preset.name) + ", \"values\": { ";

    for (std::size_t i = 0; i < preset.values.size(); ++i)
        text += (i > 0 ? ", " : "") + quoted (preset.values[i].id) + ": " + number (preset.values[i].value);

    return text + " } }";
}

// Works for the parameter table and the preset vector alike, picking the describe overload by
// element type.
template <typename Items>
std::string listOf (const Items& items)
{
    std::string text = "[\n";

    // One entry per line, with a comma after all but the last, since JSON forbids a trailing
    // comma.
    for (std::size_t i = 0; i < items.size(); ++i)
        text += "  " + describe (items[i]) + (i + 1 < items.size() ? ",\n" : "\n");

    return text + "]\n";
}
} // namespace

std::string parametersJson()
{
    return listOf (parameterTable);
}

std::string presetsJson()
{
    // The temporary vector lives until listOf returns, as it ends only with the full expression.
    return listOf (createFactoryPresets());
}

} // namespace vr
