// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <system_error>

namespace vr
{

// Makes a folder and its parents. The jobs of a batch make the same folders at the same moment: a
// level another job made a moment before is no failure (std::filesystem takes an mkdir that finds
// a folder already there as done, where juce::File::createDirectory gives up).
[[nodiscard]] inline bool makeOutputFolder (const juce::File& folder)
{
    std::error_code error;
    std::filesystem::create_directories (folder.getFullPathName().toStdString(), error);
    return folder.isDirectory();
}

} // namespace vr
