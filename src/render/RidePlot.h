#pragma once

#include "RideTrace.h"

namespace vr::render
{

// Draws a whole render's ride as an SVG in the editor's palette, like its history strip: a level
// lane (input level as an area and a line, the effective target dashed) over a gain lane.
class RidePlot
{
public:
    [[nodiscard]] static juce::String toSvg (const RideTrace& trace, const juce::String& title);
};

} // namespace vr::render
