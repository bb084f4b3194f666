// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TargetLearnPass.h"

#include "AudioInputFile.h"
#include "FfmpegAudioFormat.h"
#include "FfmpegAudioReader.h"
#include "FileRenderer.h"
#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace vr::render
{

// The learn runs in the processor as the audio passes through it. A rise in its learn count after
// each block, once the timer step has run, shows that a target is ready.
TargetLearnPass::Result TargetLearnPass::run (TolvaneProcessor& processor, const juce::File& input, const std::atomic<bool>& interrupted,
                                              float inputGain)
{
    juce::AudioFormatManager formats;
    FfmpegAudioFormat::registerAll (formats);
    auto opened = AudioInputFile::open (formats, input, AudioInputFile::Channels::monoOrStereo, true);

    if (! opened.ok())
        return { std::nullopt, opened.problem == AudioInputFile::Problem::unreadable ? FfmpegAudioReader::explainUnreadable (input, opened.message) : opened.message, {} };

    const auto reader = std::move (opened.reader);

    const auto channels = static_cast<int> (reader->numChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (FileRenderer::channelSetFor (channels));
    // Only the first input bus carries the file. The output has as many channels as the input.
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (FileRenderer::channelSetFor (channels));

    if (! processor.setBusesLayout (layout))
        return { std::nullopt, "the processor rejected the input's layout", {} };

    constexpr int blockSize = FileRenderer::blockSize;
    // Rate and block size are set before prepareToPlay, and the learn is requested only after it.
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (reader->sampleRate, blockSize);
    processor.prepareToPlay (reader->sampleRate, blockSize);
    processor.requestLearn();

    // The count taken now means only a learn that finishes during this pass can end it.
    const auto learnsBefore = processor.getLearnCount();
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    for (juce::int64 position = 0; position < reader->lengthInSamples && ! interrupted.load(); position += blockSize)
    {
        // The last block holds whatever samples remain, so it can be shorter than blockSize.
        const auto n = static_cast<int> (std::min<juce::int64> (blockSize, reader->lengthInSamples - position));
        // The buffer is resized without clearing. Its allocation is kept, so the shorter last
        // block needs no new memory.
        buffer.setSize (channels, n, false, false, true);

        if (! reader->read (&buffer, 0, n, position, true, true))
            return { std::nullopt, "reading the input failed at sample " + juce::String (position), {} };

        // The gain is applied after reading, so the processor, and the learn with it, hear the
        // input at the level the ride works at.
        buffer.applyGain (inputGain);

        processor.processBlock (buffer, midi);
        processor.runTimerStep(); // hands a finished learn to `target`, as the 50 ms timer would

        // The pass returns as soon as a learn finishes; the rest of the file is never read.
        if (processor.getLearnCount() != learnsBefore)
            return { processor.getLastLearnedTarget(), {}, {} };
    }

    // When the file ends or the run is interrupted without a learn, the request is cancelled so
    // that the processor is not left learning.
    processor.requestLearnCancel();

    // An interruption is reported as such, not as input that was too short.
    if (interrupted.load())
        return { std::nullopt, "interrupted", {} };

    return { std::nullopt, "could not learn a target: the input has less than 6 s of singing", {} };
}

} // namespace vr::render
