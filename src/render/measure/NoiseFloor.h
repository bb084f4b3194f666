// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace vr::render
{

// The noise floor as the audiobook stores measure it: the RMS of the quietest half second of the
// file, every channel's samples alike, over windows 100 ms apart. Riding cannot lower it: a room's
// hiss between the words stays where the recording put it, lifted with the voice.
class NoiseFloor
{
public:
    // -120 for digital silence; empty when the file cannot be read or is shorter than a window.
    [[nodiscard]] static std::optional<double> measureDb (const juce::File& file);

    static constexpr double windowSeconds = 0.5;
    static constexpr double stepSeconds = 0.1;
};

} // namespace vr::render
