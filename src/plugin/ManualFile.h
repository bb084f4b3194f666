#pragma once

#include <juce_core/juce_core.h>

namespace vr
{
// The folders the manual is written to, in order of preference: the user's application data
// (~/.config on Linux) under "Application Support/Kestrow Records/Tolvane", then the temporary folder.
[[nodiscard]] juce::Array<juce::File> manualFolders();

// Writes the manual as "Tolvane Manual.html" into the first folder that can be created and
// written, replacing an older copy; returns the written file, or a default File when none could.
[[nodiscard]] juce::File writeManualFile (const juce::String& html, const juce::Array<juce::File>& folders);
} // namespace vr
