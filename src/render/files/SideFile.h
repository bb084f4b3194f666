// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace vr::render
{

// The report, the plot and the saved state: each written whole through a StreamedSideFile (a
// temporary file beside its target, its folder created first, moved into place only when every
// byte is on disk), so a full disk never leaves half a file and never replaces an older one.
class SideFile
{
public:
    // Writes what writeContent puts into the stream (false: it failed). Empty on success, else
    // what went wrong, naming the file.
    using Writer = std::function<bool (juce::OutputStream&)>;
    [[nodiscard]] static juce::String write (const juce::File& file, const Writer& writeContent);

    [[nodiscard]] static juce::String write (const juce::File& file, const void* data, std::size_t size);
    [[nodiscard]] static juce::String write (const juce::File& file, const juce::String& text);
};

} // namespace vr::render
