/*
 * Writes the HTML manual into the first folder of a preference list that can be created and
 * written.
 */
#include "ManualFile.h"

namespace vr
{
juce::Array<juce::File> manualFolders()
{
    return {
        juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
            .getChildFile ("Application Support/Kestrow Records/Tolvane"),
        juce::File::getSpecialLocation (juce::File::tempDirectory),
    };
}

juce::File writeManualFile (const juce::String& html, const juce::Array<juce::File>& folders)
{
    for (const auto& folder : folders)
    {
        // A folder that already exists counts as created.
        if (! folder.createDirectory())
            continue;

        const auto file = folder.getChildFile ("Tolvane Manual.html");

        // Writes plain (non-Unicode) text with no byte-order mark and "\n" line endings.
        if (file.replaceWithText (html, false, false, "\n"))
            return file;
    }

    return {};
}
} // namespace vr
