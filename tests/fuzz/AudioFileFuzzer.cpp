// SPDX-License-Identifier: AGPL-3.0-or-later
// libFuzzer target: a file of any content, named .wav, .aiff, .flac, .mp3, .m4a or .opus (the first
// byte chooses), is opened and rendered by the renderer, which reads compressed recordings through
// FFmpeg as tolvane-render does, and loaded and played by the file player, without a crash, a hang
// or a file left behind.

#include "FfmpegAudioFormat.h"
#include "FilePlayer.h"
#include "FileRenderer.h"
#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Kept to the end of the process: destroying it at exit would race the framework's own
    // static shutdown, which is not what is being tested.
    static const auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
    static const juce::TemporaryFile folder;
    static const bool made = folder.getFile().createDirectory();
    juce::ignoreUnused (made);

    if (size == 0)
        return 0;

    const char* extensions[] = { ".wav", ".aiff", ".flac", ".mp3", ".m4a", ".opus" };
    const auto input = folder.getFile().getChildFile (juce::String ("input") + extensions[data[0] % 6]);
    const auto output = folder.getFile().getChildFile ("output.wav");
    input.replaceWithData (data + 1, size - 1);

    {
        TolvaneProcessor processor;
        FileRenderer renderer (processor);
        renderer.addFormat (std::make_unique<vr::render::FfmpegAudioFormat>());

        // Long renders are fine but slow the search down; the header decides the length.
        if (renderer.open (input, {}, output).ok() && renderer.getLength() < 200000)
            renderer.process ({});
    }

    {
        FilePlayer player (true);
        player.prepare (48000.0);

        if (player.load (input) == FilePlayer::LoadResult::loaded)
        {
            player.play();
            juce::AudioBuffer<float> block (2, 512);

            for (int i = 0; i < 8; ++i)
                player.render (block);

            player.close();
        }
    }

    output.deleteFile();
    input.deleteFile();

    // Nothing may remain: no temporary file of an unfinished render. (Writing an empty input
    // leaves no file at all, so counting what is left would not say that.)
    if (folder.getFile().getNumberOfChildFiles (juce::File::findFiles) != 0)
        std::abort();

    return 0;
}
