/*
 * Finds a learned target for one input by playing it through the processor offline, the way the
 * Learn button would during playback. It reads the file, sets a matching bus layout, prepares the
 * processor and requests a learn. It then feeds blocks and runs the timer step after each one,
 * until the processor's learn count changes. It returns nothing when the file cannot be used or
 * read, when the input ends first, or when the run is interrupted.
 */
#include "TargetLearnPass.h"

#include "FileRenderer.h"
#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace vr::render
{

std::optional<float> TargetLearnPass::run (TolvaneProcessor& processor, const juce::File& input, const std::atomic<bool>& interrupted)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));

    // Only mono and stereo files get a layout; any other channel count, or a file no registered
    // format can open, yields no target.
    if (reader == nullptr || (reader->numChannels != 1 && reader->numChannels != 2))
        return std::nullopt;

    const auto channels = static_cast<int> (reader->numChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (FileRenderer::channelSetFor (channels));
    // Only the first input bus carries the file; the second input bus is switched off.
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (FileRenderer::channelSetFor (channels));

    if (! processor.setBusesLayout (layout))
        return std::nullopt;

    constexpr int blockSize = FileRenderer::blockSize;
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (reader->sampleRate, blockSize);
    processor.prepareToPlay (reader->sampleRate, blockSize);
    processor.requestLearn();

    // The count is taken before any block runs, so any later change means a learn finished during
    // this pass.
    const auto learnsBefore = processor.getLearnCount();
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    for (juce::int64 position = 0; position < reader->lengthInSamples && ! interrupted.load(); position += blockSize)
    {
        // The last block is cut to what remains: a 100 000-sample file in blocks of 4096 ends with
        // a block of 1696.
        const auto n = static_cast<int> (std::min<juce::int64> (blockSize, reader->lengthInSamples - position));
        buffer.setSize (channels, n, false, false, true);

        if (! reader->read (&buffer, 0, n, position, true, true))
            return std::nullopt;

        processor.processBlock (buffer, midi);
        processor.runTimerStep(); // hands a finished learn to `target`, as the 50 ms timer would

        if (processor.getLearnCount() != learnsBefore)
            return processor.getLastLearnedTarget();
    }

    // Reached at the end of the input or on interruption; cancelling keeps the processor from
    // going on learning after the pass.
    processor.requestLearnCancel();
    return std::nullopt;
}

} // namespace vr::render
