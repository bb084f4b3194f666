// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "RideTrace.h"

namespace vr::render
{

// Draws a whole render's ride as an SVG in the editor's palette, like its history strip: a level
// lane (input level as an area and a line, the output level, the effective target dashed) over a
// gain lane.
class RidePlot
{
public:
    // The output level is the input's with the gain that reached it (the ride's, its lookahead
    // later), plus a delivery gain. Where the input was staged before the ride (stagingGainDb), the
    // input and the target are drawn on the recording's own scale.
    [[nodiscard]] static juce::String toSvg (const RideTrace& trace, const juce::String& title, double deliveryGainDb = 0.0,
                                             double stagingGainDb = 0.0);
};

} // namespace vr::render
