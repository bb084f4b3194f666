// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RidePlot.h"

#include <algorithm>
#include <cmath>

namespace vr::render
{

namespace
{
// The plot area is 1200 - 44 - 40 = 1116 px wide, one pixel per column.
constexpr int width = 1200, left = 44, right = 40, top = 34;
constexpr int levelHeight = 220, laneGap = 14, gainHeight = 80, bottom = 30;
constexpr int plotWidth = width - left - right;
// The gain lane starts 14 px under the level lane, at 34 + 220 + 14 = 268. That makes the whole
// image 268 + 80 + 30 = 378 px tall.
constexpr int gainTop = top + levelHeight + laneGap;
constexpr int height = gainTop + gainHeight + bottom;

// This maps -48..0 dB linearly onto the level lane, clamping anything outside that range. 0 dB
// lands at y 34, -24 at 144, and -48 at 254.
double levelY (double db) { return top + levelHeight * (1.0 - (std::clamp (db, -48.0, 0.0) + 48.0) / 48.0); }
// This maps ±12 dB onto the 80 px gain lane: +12 at y 268, 0 at 308, and -12 at 348.
double gainY (double db) { return gainTop + gainHeight * (1.0 - (std::clamp (db, -12.0, 12.0) + 12.0) / 24.0); }

juce::String number (double v) { return juce::String (v, 1); }

using Column = RideColumns::Column;

static_assert (RideColumns::maxColumns == static_cast<std::size_t> (plotWidth), "one column per pixel");

// The member pointer picks which column field is drawn. Columns sit evenly from left to left +
// plotWidth, and for a single column the max keeps the divisor at 1.
juce::String polyline (const std::vector<Column>& columns, double (*y) (double), double Column::*value)
{
    juce::String points;
    const auto step = static_cast<double> (plotWidth) / static_cast<double> (std::max<std::size_t> (1, columns.size() - 1));

    for (std::size_t c = 0; c < columns.size(); ++c)
        points << number (left + step * static_cast<double> (c)) << "," << number (y (columns[c].*value)) << " ";

    return points.trimEnd();
}

juce::String text (double x, double y, const juce::String& content, const juce::String& anchor, const juce::String& colour)
{
    // The ampersand is escaped first, so the entities added for < and > are not escaped a second
    // time.
    return "<text x=\"" + number (x) + "\" y=\"" + number (y) + "\" text-anchor=\"" + anchor + "\" fill=\"" + colour + "\">"
           + content.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;") + "</text>\n";
}

juce::String grid (const std::vector<Column>&, double durationSeconds)
{
    juce::String svg;

    // Level lines fall every 12 dB, with their labels right-aligned 7 px left of the plot.
    for (const auto db : { 0, -12, -24, -36, -48 })
    {
        svg << "<line x1=\"" << left << "\" x2=\"" << left + plotWidth << "\" y1=\"" << number (levelY (db)) << "\" y2=\"" << number (levelY (db))
            << "\" stroke=\"#E8E1D2\"/>\n";
        svg << text (left - 7, levelY (db) + 3, juce::String (db), "end", "#797063");
    }

    for (const auto db : { 12, 0, -12 })
    {
        // The 0 dB gain line is drawn a shade darker than the ±12 lines. Its labels sit 6 px right
        // of the plot.
        svg << "<line x1=\"" << left << "\" x2=\"" << left + plotWidth << "\" y1=\"" << number (gainY (db)) << "\" y2=\"" << number (gainY (db))
            << "\" stroke=\"" << (db == 0 ? "#DED5C2" : "#E8E1D2") << "\"/>\n";
        svg << text (left + plotWidth + 6, gainY (db) + 3, (db > 0 ? "+" : "") + juce::String (db), "start", "#797063");
    }

    // There are six time labels, at each fifth of the duration, from 0 s up to the end.
    for (int i = 0; i <= 5; ++i)
        svg << text (left + plotWidth * i / 5.0, gainTop + gainHeight + 16, number (durationSeconds * i / 5.0) + "s", "middle", "#797063");

    return svg;
}
// The editor's legend: an 18 px swatch before each name, items 16 px apart, right-aligned.
juce::String legend()
{
    struct Item
    {
        const char* name;
        const char* colour;
        const char* dash;
        // This is the horizontal room the item takes, swatch and name together.
        int width;
    };

    const Item items[] = { { "INPUT LEVEL", "#8E836D", "", 72 }, { "OUTPUT LEVEL", "#191713", "", 78 }, { "EFFECTIVE TARGET", "#37697A", "4 3", 102 }, { "APPLIED GAIN", "#B0632B", "", 78 } };
    juce::String svg;
    auto x = static_cast<double> (left + plotWidth);

    // Items are walked from the last, stepping x leftwards from the plot's right edge. That puts
    // APPLIED GAIN flush right and the names in order reading left to right.
    for (auto it = std::rbegin (items); it != std::rend (items); ++it)
    {
        x -= it->width;
        // The name starts 24 px in: after the 18 px swatch, then a 6 px gap.
        svg << text (x + 24, 20, it->name, "start", "#6E6657");
        svg << "<line x1=\"" << number (x) << "\" x2=\"" << number (x + 18) << "\" y1=\"17\" y2=\"17\" stroke=\"" << it->colour
            << "\" stroke-width=\"2\"" << (juce::String (it->dash).isEmpty() ? juce::String() : " stroke-dasharray=\"" + juce::String (it->dash) + "\"")
            << "/>\n";
        x -= 16;
    }

    return svg;
}
} // namespace

juce::String RidePlot::toSvg (const RideTrace& trace, const juce::String& title, double deliveryGainDb, double stagingGainDb)
{
    // These columns are drawn as one vertex per column by the polylines below.
    auto columns = trace.columns().finish (deliveryGainDb);

    // The ride saw the recording brought to its level: the input and the target are drawn on the
    // recording's own scale, the output as written.
    for (auto& column : columns)
    {
        // With a staging gain of +21 dB, an input column at -18 is drawn at -39, the recording's
        // own level.
        column.input -= stagingGainDb;
        column.target -= stagingGainDb;
    }

    juce::String svg;
    // The width and height equal the viewBox, so one user unit is one pixel.
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << " "
        << height << "\" font-family=\"IBM Plex Mono, monospace\" font-size=\"9\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"#FAF6EE\"/>\n"
        << text (left, 20, title, "start", "#191713")
        << legend()
        << grid (columns, trace.durationSeconds());

    // Without columns, only the background, title, legend and grid are written.
    if (! columns.empty())
    {
        // The input outline is closed down to the -48 dB line at both ends, which shades the area
        // under it. The gain curve is drawn last, so it sits on top.
        svg << "<polygon fill=\"#A79C88\" fill-opacity=\"0.32\" points=\"" << left << "," << number (levelY (-48)) << " "
            << polyline (columns, levelY, &Column::input) << " " << left + plotWidth << "," << number (levelY (-48)) << "\"/>\n"
            << "<polyline fill=\"none\" stroke=\"#8E836D\" stroke-width=\"1.25\" points=\"" << polyline (columns, levelY, &Column::input) << "\"/>\n"
            << "<polyline fill=\"none\" stroke=\"#191713\" stroke-width=\"1\" points=\"" << polyline (columns, levelY, &Column::output) << "\"/>\n"
            << "<polyline fill=\"none\" stroke=\"#37697A\" stroke-width=\"1.5\" stroke-dasharray=\"4 3\" points=\""
            << polyline (columns, levelY, &Column::target) << "\"/>\n"
            << "<polyline fill=\"none\" stroke=\"#B0632B\" stroke-width=\"1.75\" points=\"" << polyline (columns, gainY, &Column::gain) << "\"/>\n";
    }

    svg << "</svg>\n";
    return svg;
}

} // namespace vr::render
