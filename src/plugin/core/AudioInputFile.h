// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Opens a recording for reading, refusing before any reader touches it what would read wrong or
// never end: anything but a regular file (a folder or a device opens as a stream that never ends,
// and a FLAC reader then spins forever), a damaged rate, an uncompressed file shorter than its
// header and, for a vocal, more than two channels. The renderer, its learn pass and the player all open files
// here, so a file is refused the same way everywhere.
class AudioInputFile
{
public:
    enum class Problem
    {
        none,
        notAFile,
        unreadable,
        shorterThanHeader,
        unsupportedChannels
    };

    struct Opened
    {
        std::unique_ptr<juce::AudioFormatReader> reader; // set when problem is none
        Problem problem = Problem::none;
        juce::String message; // what is wrong, naming the file

        [[nodiscard]] bool ok() const noexcept { return problem == Problem::none; }
    };

    enum class Channels
    {
        monoOrStereo, // a vocal
        any           // a sidechain, of which the first two channels are used
    };

    // The readers fetch a few kilobytes at a time; a large read buffer turns that into few system
    // calls for a render, while the player reads a chunk at a time and needs none.
    static Opened open (juce::AudioFormatManager& formats, const juce::File& file, Channels channels, bool buffered);

    // Above 0 and at most 768 kHz. A header claiming more is damaged: the WAV writer would
    // overflow computing its byte rate, the player's converter would need gigabytes.
    [[nodiscard]] static bool isUsableSampleRate (double rate) noexcept { return rate > 0.0 && rate <= 768000.0; }

    [[nodiscard]] static bool isRegularFile (const juce::File& file);
};
