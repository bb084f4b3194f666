// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RenderOptions.h"

namespace vr::render
{

// Every input maps to the single OUTPUT unless an OUTDIR was given. Otherwise --format wins, with
// a dot put before it, then MP3 for an audiobook, then the input's own extension in lower case if
// it is a written format, else WAV. For example, talk.FLAC into out/ becomes out/talk
// (Tolvane).flac, while talk.aif becomes out/talk (Tolvane).wav.
juce::File RenderOptions::outputFor (std::size_t i) const
{
    // A default-constructed File marks the INPUT OUTPUT form, and i is then ignored.
    if (outputFolder == juce::File())
        return output;

    // A recording stays in its format where tolvane-render writes it, else becomes WAV (MP3 for an
    // audiobook), unless --format says otherwise.
    const auto extension = format.isNotEmpty()           ? "." + format
                           : audiobook                   ? juce::String (".mp3")
                           : isWrittenFormat (inputs[i]) ? inputs[i].getFileExtension().toLowerCase()
                                                         : juce::String (".wav");

    return outputFolder.getChildFile (inputs[i].getFileNameWithoutExtension() + " (Tolvane)" + extension);
}

// Any entry of writtenFormats counts here, lossless or lossy; the bit rate is not looked at.
bool RenderOptions::isWrittenFormat (const juce::File& file)
{
    for (const auto& [extension, bitrate] : writtenFormats)
        if (file.hasFileExtension (extension))
            return true;

    return false;
}

// The podcast rule replaces the target only for one channel. Any other count gets loudnessLufs as
// it stands, which is empty when no delivery to a loudness was asked for.
std::optional<double> RenderOptions::loudnessFor (int channels) const noexcept
{
    return podcast && channels == 1 ? std::optional (podcastMonoLufs) : loudnessLufs;
}

// This mirrors loudnessFor: text appears exactly when that function returned podcastMonoLufs
// instead of loudnessLufs.
juce::String RenderOptions::loudnessRuleFor (int channels) const
{
    if (! podcast || channels != 1)
        return {};

    return "mono: " + juce::String (podcastMonoLufs, 0) + " LUFS, heard as " + juce::String (podcastLufs, 0) + " on two speakers";
}

// This list is wider than writtenFormats. An .aif or .ogg recording counts as a track even though
// it is written out as WAV.
bool RenderOptions::isRecording (const juce::File& file)
{
    for (const auto* extension : { "wav", "aif", "aiff", "flac", "mp3", "m4a", "opus", "ogg" })
        if (file.hasFileExtension (extension))
            return true;

    return false;
}

// The lossy formats are the written formats with a nonzero default bit rate: mp3, m4a and opus.
bool RenderOptions::isLossy (const juce::File& file)
{
    for (const auto& [extension, bitrate] : writtenFormats)
        if (bitrate > 0 && file.hasFileExtension (extension))
            return true;

    return false;
}

namespace
{
// One file for one input; with several, NAME-INPUT.EXT beside it.
juce::File perInput (const juce::File& file, const std::vector<juce::File>& inputs, std::size_t i, const char* extension)
{
    // The extension argument replaces the one the user typed. With inputs a.wav and b.wav, a plot
    // of p.png becomes p-a.svg and p-b.svg beside it.
    if (inputs.size() == 1)
        return file;

    return file.getSiblingFile (file.getFileNameWithoutExtension() + "-" + inputs[i].getFileNameWithoutExtension() + extension);
}
} // namespace

juce::File RenderOptions::plotFor (std::size_t i) const
{
    return perInput (plotFile, inputs, i, ".svg");
}

juce::File RenderOptions::rideFor (std::size_t i) const
{
    return perInput (rideFile, inputs, i, ".csv");
}

namespace
{
struct NamedFile
{
    juce::File file;
    juce::String role;
};

// The renderer counts two paths that differ only in letter case as one file, and so does this.
bool isSameFile (const juce::File& a, const juce::File& b)
{
    return a.getFullPathName().equalsIgnoreCase (b.getFullPathName());
}

bool hasOtherAudioExtension (const juce::File& file)
{
    // These are compared with the dot and ignoring case. mp3, m4a and opus also appear here, so
    // callers pair this check with isWrittenFormat.
    static const juce::StringArray others { ".aif", ".aiff", ".aifc", ".mp3", ".ogg", ".oga", ".opus",
                                            ".m4a", ".aac", ".wma", ".caf", ".w64", ".mp4", ".alac", ".wv" };
    return others.contains (file.getFileExtension(), true);
}

// Why a file cannot be written, however the render goes: a file where a folder of its path should
// be, or a folder this user may not write in. Empty when it can be.
juce::String whyNotWritable (const juce::File& file)
{
    // Folders of the path may not exist yet, so the walk climbs to the nearest existing ancestor.
    // It stops at the root, whose parent is itself. For /a/b/c/out.wav where only /a exists, /a is
    // what is tested.
    auto folder = file.getParentDirectory();

    while (! folder.exists() && folder != folder.getParentDirectory())
        folder = folder.getParentDirectory();

    // The nearest existing entry is not a folder, so a plain file blocks the path.
    if (! folder.isDirectory())
        return folder.getFullPathName() + " is a file, not a folder";

    if (! folder.hasWriteAccess())
        return "no permission to write in " + folder.getFullPathName();

    return {};
}

} // namespace

juce::String RenderOptions::checkFilesToWrite() const
{
    // These two checks concern only OUTPUT as typed; in the OUTDIR form the names come from
    // outputFor.
    if (outputFolder == juce::File())
    {
        if (output.isDirectory())
            return "the OUTPUT " + output.getFullPathName() + " is a folder; did you mean -o " + output.getFullPathName() + "?";

        // For example, out.aiff is refused with out.wav or out.mp3 suggested. out.mp3 passes
        // because it is also a written format.
        if (hasOtherAudioExtension (output) && ! isWrittenFormat (output))
            return "tolvane-render writes WAV, FLAC, MP3, M4A and Opus files: name the output "
                   + output.withFileExtension (".wav").getFileName() + " or " + output.withFileExtension (".mp3").getFileName()
                   + ", for instance, not " + output.getFileName();
    }

    // Each entry carries the phrase used to name it in the error message.
    std::vector<NamedFile> written, read;

    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        // A conversation's voices make one output.
        if (! conversation || i == 0)
            written.push_back ({ outputFor (i), conversation ? juce::String ("the conversation's output") : "the output of " + inputs[i].getFullPathName() });

        if (plotFile != juce::File())
            written.push_back ({ plotFor (i), "the plot of " + inputs[i].getFullPathName() });

        if (rideFile != juce::File())
            written.push_back ({ rideFor (i), "the ride of " + inputs[i].getFullPathName() });

        read.push_back ({ inputs[i], "the input " + inputs[i].getFullPathName() });
    }

    // Option files are added only when given, after the per-input files, so the per-input files
    // are checked first.
    for (const auto& [file, role] : { NamedFile { reportFile, "--report" }, NamedFile { saveStateFile, "--save-state" } })
        if (file != juce::File())
            written.push_back ({ file, role });

    for (const auto& [file, role] : { NamedFile { sidechain, "--sidechain" }, NamedFile { music, "--music" }, NamedFile { stateFile, "--state" },
                                      NamedFile { rideAutomationFile, "--ride-automation" } })
        if (file != juce::File())
            read.push_back ({ file, role });

    // The first problem found is returned, tested in this order: the path is a folder, its folder
    // cannot be written, the path repeats a later written file, or it matches a file the render
    // reads.
    for (auto a = written.begin(); a != written.end(); ++a)
    {
        if (a->file.isDirectory())
            return a->role + " " + a->file.getFullPathName() + " is a folder";

        if (const auto why = whyNotWritable (a->file); why.isNotEmpty())
            return a->role + " cannot be written to " + a->file.getFullPathName() + ": " + why;

        // Each entry is compared only with the entries after it, so every pair is tested once.
        for (auto b = a + 1; b != written.end(); ++b)
            if (isSameFile (a->file, b->file))
                return a->role + " and " + b->role + " would both be written to " + a->file.getFullPathName()
                       + ": rename one of the inputs, or render them into separate folders";

        // Matching ignores case, so an OUTPUT of Talk.WAV for the input talk.wav is reported as
        // overwriting it.
        for (const auto& r : read)
            if (isSameFile (a->file, r.file))
                return a->role + " would overwrite " + r.role;
    }

    return {};
}

} // namespace vr::render
