// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ManualFile.h"

#include <cstdlib>

namespace vr
{
namespace
{
const char* const manualName = "Tolvane Manual.html";

// Falls back to ~/.local/share when XDG_DATA_HOME is unset or holds a relative path.
juce::File userDataFolder()
{
    // An XDG variable counts only when it holds an absolute path.
    if (const char* dataHome = std::getenv ("XDG_DATA_HOME"); dataHome != nullptr && dataHome[0] == '/')
        return juce::File (juce::String::fromUTF8 (dataHome));

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
}
} // namespace

juce::Array<juce::File> manualFolders()
{
    juce::Array<juce::File> folders { userDataFolder().getChildFile ("Kestrow Records/Tolvane") };

    const auto earlierFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                   .getChildFile ("Application Support/Kestrow Records/Tolvane");

    // The second folder is listed only while a manual already exists in it; the temporary folder
    // always comes last.
    if (earlierFolder.getChildFile (manualName).existsAsFile())
        folders.add (earlierFolder);

    folders.add (juce::File::getSpecialLocation (juce::File::tempDirectory));
    return folders;
}

juce::File writeManualFile (const juce::String& html, const juce::Array<juce::File>& folders)
{
    for (const auto& folder : folders)
    {
        // createDirectory also succeeds for a folder that already exists; a folder that cannot be
        // made is skipped, and the next one is tried.
        if (! folder.createDirectory())
            continue;

        const auto file = folder.getChildFile (manualName);

        // The manual is written as 8-bit text with no byte-order mark and with "\n" line endings;
        // a failed write also moves on to the next folder.
        if (file.replaceWithText (html, false, false, "\n"))
            return file;
    }

    return {};
}

juce::File shippedManualFor (const juce::File& programOrLibrary)
{
    // The archive's top folder is at most four levels above a VST3's library.
    auto folder = programOrLibrary.getParentDirectory();

    // The search starts at the library's own folder and climbs at most four levels, stopping early
    // at the root, where a folder is its own parent; for example,
    // Tolvane.vst3/Contents/x86_64-linux/x.so checks x86_64-linux, Contents, Tolvane.vst3 and the
    // folder that holds the bundle.
    for (int level = 0; level < 4 && folder != folder.getParentDirectory(); ++level, folder = folder.getParentDirectory())
        if (const auto manual = folder.getChildFile (manualName); manual.existsAsFile())
            return manual;

    return {};
}
} // namespace vr
