// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <string>

namespace vr
{

// The parameter table and the factory presets as JSON: the plug-in serves the first to its page,
// and tools outside it (the browser tests) read both from the build instead of the sources.
// [{ "id", "name", "kind": "number"|"toggle"|"choice", "min", "max", "centre"?, "default",
//    "unit", "versionHint", "choices"? }, ...] in the host's order.
[[nodiscard]] std::string parametersJson();

// [{ "name", "values": { id: plain value } }, ...] in program order.
[[nodiscard]] std::string presetsJson();

} // namespace vr
