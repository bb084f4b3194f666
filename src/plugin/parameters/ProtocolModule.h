// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <string>

namespace vr
{

// The page's protocol tables (PageProtocol.h) as the ES module the page imports, protocol.js: one
// frozen object per group, from each word's name to its key, its meaning beside it.
[[nodiscard]] std::string protocolModule();

} // namespace vr
