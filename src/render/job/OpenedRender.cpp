// SPDX-License-Identifier: AGPL-3.0-or-later
#include "OpenedRender.h"

#include "AudioInputFile.h"
#include "FfmpegAudioFormat.h"
#include "FfmpegAudioReader.h"
#include "FlacTags.h"
#include "OutputFormats.h"
#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "RecordingMetadata.h"

namespace vr::render
{

namespace
{
// A WAV recording in which the framework's reader finds no chunk of metadata has nothing to carry,
// and FFmpeg's libraries, which read the tags of every other, need not be loaded for it.
bool isWavWithoutMetadata (const juce::File& input)
{
    if (! input.hasFileExtension (".wav"))
        return false;

    auto stream = input.createInputStream();

    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    return reader != nullptr && reader->metadataValues.size() == 0;
}

// A WAV output carries the recording's tags in its LIST INFO chunk, but not the cover art or the
// chapters: what is left out is said, not dropped silently. True when the WAV was given tags.
bool carryIntoWav (const juce::File& input, FileRenderer& renderer, juce::StringArray& leftOut)
{
    RecordingMetadata metadata;

    // Read before the renderer opens the input, which refuses a device or a pipe: neither is read here.
    if (! AudioInputFile::isRegularFile (input) || isWavWithoutMetadata (input) || ! metadata.readFrom (input))
        return false;

    auto held = metadata.held();
    const auto info = metadata.riffInfo();

    if (info.size() > 0)
    {
        renderer.setWavMetadata (info);
        held.removeString ("the tags");
    }

    if (! held.isEmpty())
        leftOut.add (held.joinIntoString (", ") + " (a WAV output carries only the tags)");

    return info.size() > 0;
}

// The framework's FLAC reader gives silence for whatever a cut-off or damaged file lacks, so a FLAC is
// also decoded by FFmpeg, which counts what is really there. Empty when the file is whole.
juce::String flacProblemOf (const juce::File& file, juce::int64 statedLength, double sampleRate)
{
    if (! file.hasFileExtension (".flac"))
        return {};

    const auto reader = FfmpegAudioReader::openFlac (file.createInputStream());

    if (reader == nullptr)
        return file.getFileName() + " is damaged or cut off: it does not decode to its end";

    if (reader->lengthInSamples < statedLength)
        return file.getFileName() + " is cut off: only " + juce::String (static_cast<double> (reader->lengthInSamples) / sampleRate, 1)
               + " s of its " + juce::String (static_cast<double> (statedLength) / sampleRate, 1) + " s decode";

    return {};
}
} // namespace

OpenedRender::OpenedRender (const RenderOptions& o, std::size_t i, TolvaneProcessor& p)
    : options (o), index (i), processor (p), inputFile (o.inputs[i]), outputFile (o.outputFor (i)), fileRenderer (p)
{
}

juce::String OpenedRender::open (const std::optional<AutomationLane>& lane)
{
    fileRenderer.addFormat (std::make_unique<FfmpegAudioFormat>());
    OutputFormats (options).addTo (fileRenderer, options.tagsSourceFor (index), leftOut);

    const auto tagsSource = options.tagsSourceFor (index);
    const auto plain = options.keepMetadata && ! RenderOptions::isLossy (outputFile);
    const auto flac = plain && outputFile.hasFileExtension (".flac");
    const auto tagged = plain && ! flac && carryIntoWav (tagsSource, fileRenderer, leftOut);

    if (flac)
        fileRenderer.setFinishing ([this, tagsSource] (const juce::File& written) {
            // The audio is whole without them: a copy that fails keeps the file untagged, and says so.
            if (! FlacTags::carry (tagsSource, written, leftOut))
                leftOut.addIfNotAlreadyThere ("the tags and the cover art (FFmpeg's FLAC muxer could not add them)");

            return true;
        });

    if (const auto opened = fileRenderer.open (inputFile, options.sidechain, outputFile); ! opened.ok())
        return opened.error == FileRenderer::Error::inputUnreadable ? FfmpegAudioReader::explainUnreadable (inputFile, opened.message)
                                                                    : opened.message;

    if (tagged && FileRenderer::isOwn32BitIntegerWav (fileRenderer.getBitsPerSample(), fileRenderer.isFloatingPointOutput()))
        leftOut.add ("the tags (a 32-bit integer WAV carries none here)");

    if (const auto problem = problemOfTheInput(); problem.isNotEmpty())
    {
        fileRenderer.abandon();
        return problem;
    }

    if (lane)
        followLane (*lane);

    rideTrace.emplace (fileRenderer.getSampleRate(), fileRenderer.getLength(), fileRenderer.getLatency());
    rideTrace->setIdleThreshold (processor.getValueTreeState().getRawParameterValue (vr::ids::idleThreshold)->load());

    if (options.rideFile != juce::File())
        if (auto* stream = laneFile.emplace (options.rideFor (index)).stream())
            rideTrace->writeLaneTo (*stream);

    checkAsPublishedWhereLossy();
    return {};
}

juce::String OpenedRender::problemOfTheInput() const
{
    return flacProblemOf (inputFile, fileRenderer.getLength(), fileRenderer.getSampleRate());
}

// Sets the ride parameter from the lane before each stretch, as a host plays a lane back: the
// lane lies on the input's timeline, and the processor works the latency ahead of it.
void OpenedRender::followLane (const AutomationLane& lane)
{
    auto* ride = processor.getValueTreeState().getParameter (vr::ids::ride);
    const auto sampleRate = fileRenderer.getSampleRate();
    const auto latency = fileRenderer.getLatency();

    fileRenderer.setAutomation ([&lane, ride, sampleRate, latency] (juce::int64 position) {
        const auto seconds = static_cast<double> (position - latency) / sampleRate;
        ride->setValueNotifyingHost (ride->convertTo0to1 (lane.gainDbAt (seconds)));
    });
}

// A lossy file's promise is kept by the file as decoded, not by the samples before the encoder.
void OpenedRender::checkAsPublishedWhereLossy()
{
    if (! options.deliversLoudness() || ! RenderOptions::isLossy (outputFile))
        return;

    const PublishedCheck::Aim aim { options.loudnessLufs, options.truePeakDbtp.value_or (0.0) };
    checkAsPublished.emplace (aim, options.deliveryMeasure(), OutputFormats (options).trialEncoderFor (outputFile));
    fileRenderer.setPublishedCheck ([this] (const juce::File& written) { return checkAsPublished->accept (written); });
}

juce::String OpenedRender::commitLane()
{
    return laneFile ? laneFile->commit() : juce::String();
}

} // namespace vr::render
