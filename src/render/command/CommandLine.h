// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "RenderOptions.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace vr::render
{

// The command line as typed, read into RenderOptions: every option's form and range checked, the
// files it names checked against each other; and the usage text that describes it. Our own loop
// rather than an option library: every refusal is a sentence that names the value and what the
// option takes, which users, the tests and the docs quote, and a library's own wording ("The
// following argument was not expected", "1 required INT missing") would have to be caught and
// rewritten case by case, for more code than the loop.
struct ParseResult
{
    std::optional<RenderOptions> options;
    juce::String error; // a usage error, when options is empty
};

ParseResult parseCommandLine (const juce::StringArray& arguments);

[[nodiscard]] juce::String usageText();

} // namespace vr::render
