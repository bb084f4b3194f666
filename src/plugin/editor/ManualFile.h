// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace vr
{
// The folders the manual is written to, in order of preference: the user's data folder
// ($XDG_DATA_HOME, by default ~/.local/share) under "Kestrow Records/Tolvane"; the folder earlier
// versions wrote to (~/.config/Application Support/Kestrow Records/Tolvane), only while a manual
// is still there; then the temporary folder.
[[nodiscard]] juce::Array<juce::File> manualFolders();

// Writes the manual as "Tolvane Manual.html" into the first folder that can be created and
// written, replacing an older copy; returns the written file, or a default File when none could.
[[nodiscard]] juce::File writeManualFile (const juce::String& html, const juce::Array<juce::File>& folders);

// The copy of the manual that the release archive ships beside the programs and bundles, found
// from the running program or plug-in library (bin/Tolvane, Tolvane.lv2/*.so,
// Tolvane.vst3/Contents/x86_64-linux/*.so); a default File when there is none.
[[nodiscard]] juce::File shippedManualFor (const juce::File& programOrLibrary);
} // namespace vr
