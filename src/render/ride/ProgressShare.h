// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "FileRenderer.h"

#include <utility>

namespace vr::render
{

// One pass's part of a progress that runs over several: 0 to 1 of the pass reported as from to
// from + width. The progress is kept by value: a lambda handed in becomes a temporary function.
[[nodiscard]] inline FileRenderer::Progress shareOf (FileRenderer::Progress progress, double from, double width)
{
    return [progress = std::move (progress), from, width] (double fraction) { return progress (from + fraction * width); };
}

} // namespace vr::render
