// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "FileRenderer.h"

namespace vr::render
{

// One pass's part of a progress that runs over several: 0 to 1 of the pass reported as from to
// from + width. The progress given must outlive what is returned.
[[nodiscard]] inline FileRenderer::Progress shareOf (const FileRenderer::Progress& progress, double from, double width)
{
    return [&progress, from, width] (double fraction) { return progress (from + fraction * width); };
}

} // namespace vr::render
