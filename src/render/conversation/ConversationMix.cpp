// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ConversationMix.h"

#include "BlockWorker.h"
#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "RenderReport.h"
#include "ScopedFlushToZero.h"
#include "StagedVoice.h"
#include "VoiceRiders.h"

#include <algorithm>
#include <limits>
#include <thread>

namespace vr::render
{

namespace
{
// Four times a single render's blocks: the voices' rides on two cores meet once a block, and each
// meeting costs a thread's wake-up (10 minutes of two voices: 2.75 s with 4096, 2.35 s with 16384).
constexpr int blockSize = TrackReader::blockSize;
} // namespace

ConversationMix::ConversationMix (const RenderOptions& o, const std::vector<ProcessorSettings>& s, const std::atomic<bool>& stop)
    : options (o), settings (s), interrupted (stop)
{
}

ConversationMix::Result ConversationMix::failure (const juce::String& error, bool wasInterrupted)
{
    Result result;
    result.error = error;
    result.interrupted = wasInterrupted;
    return result;
}

ConversationMix::Result ConversationMix::write (const juce::File& mixFile, const FileRenderer::Progress& progress)
{
    Result result;

    if (const auto error = prepare (result); error.isNotEmpty())
        return failure (error, interrupted.load());

    auto writer = openMixWriter (mixFile, result.sampleRate);

    if (writer == nullptr)
        return failure ("could not write the mix beside the output: " + mixFile.getParentDirectory().getFullPathName());

    if (const auto error = mixAll (*writer, result, progress); error.isNotEmpty())
        return failure (error, interrupted.load());

    for (std::size_t i = 0; i < voices.size(); ++i)
        result.voices[i].settings = RenderReport::settingsOf (*voices[i].processor);

    return result;
}

// The tracks opened and staged, a processor prepared for each, their queues and traces made.
juce::String ConversationMix::prepare (Result& result)
{
    if (const auto error = openTracks (result); error.isNotEmpty())
        return error;

    if (const auto error = stageVoices (result); error.isNotEmpty())
        return error;

    result.sampleRate = voices.front().reader->getSourceRate();
    result.length = music != nullptr ? music->getLength() : 0;

    for (std::size_t i = 0; i < voices.size(); ++i)
    {
        if (const auto error = prepareProcessor (i, voices[i], result.sampleRate); error.isNotEmpty())
            return error;

        result.length = std::max (result.length, voices[i].reader->getLength());
        longestLatency = std::max (longestLatency, voices[i].latency);
    }

    // A voice whose ride is late by less than another's gets ahead of it by the difference.
    queueLength = 2 * blockSize + longestLatency;

    for (auto& track : voices)
        track.ridden.setSize (track.ridden.getNumChannels(), queueLength);

    if (music != nullptr)
        musicLinedUp.setSize (music->getNumChannels(), queueLength);

    for (std::size_t i = 0; i < voices.size(); ++i)
    {
        for (std::size_t j = 0; j < voices.size(); ++j)
            if (j != i)
                voices[i].others.push_back (keys.getReadPointer (static_cast<int> (j)));

        traceVoice (i, result);
    }

    return {};
}

void ConversationMix::traceVoice (std::size_t i, Result& result)
{
    auto& trace = result.voices[i].trace;
    trace = std::make_unique<RideTrace> (result.sampleRate, result.length, voices[i].latency);
    trace->setIdleThreshold (voices[i].processor->getValueTreeState().getRawParameterValue (vr::ids::idleThreshold)->load());

    if (options.rideFile != juce::File())
        if (auto* stream = result.lanes.emplace_back (std::make_unique<StreamedSideFile> (options.rideFor (i)))->stream())
            trace->writeLaneTo (*stream);
}

std::unique_ptr<juce::AudioFormatWriter> ConversationMix::openMixWriter (const juce::File& mixFile, double rate)
{
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (mixFile);

    if (static_cast<juce::FileOutputStream&> (*stream).failedToOpen())
        return nullptr;

    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 32, {}, 0));

    if (writer != nullptr)
        stream.release(); // the writer owns it now

    return writer;
}

// Block after block: the tracks read, every voice ridden, what all have given summed and written
// (on a thread of its own, while the next block is ridden). Empty when the mix is whole.
juce::String ConversationMix::mixAll (juce::AudioFormatWriter& writer, const Result& result, const FileRenderer::Progress& progress)
{
    BlockWorker writing (2, queueLength, [&writer] (const float* const* channels, int, int n) { return writer.writeFromFloatArrays (channels, 2, n); });
    VoiceRiders riders (voices.size(), [this, &result] (std::size_t i) { rideVoice (i, result); });

    // Pauses of digital silence fade the filters into denormals.
    const vr::dsp::ScopedFlushToZero flushToZero;
    const auto end = result.length + longestLatency;
    juce::AudioBuffer<float> mix (2, queueLength);
    juce::int64 written = 0;

    for (juce::int64 p = 0; p < end; p += blockSize)
    {
        blockLength = static_cast<int> (std::min<juce::int64> (blockSize, end - p));

        if (! readBlock (blockLength))
            return "a track could not be read to its end";

        riders.rideAll();
        queueMusic();
        const auto ready = static_cast<int> (std::min<juce::int64> (mixReady (mix), result.length - written));

        if (ready > 0 && ! writing.push (mix.getArrayOfReadPointers(), ready))
            return "the mix could not be written (is the disk full?)";

        written += std::max (ready, 0);

        if (! progress (static_cast<double> (p + blockLength) / static_cast<double> (end)) || interrupted.load())
            return "interrupted";
    }

    if (! writing.finish() || ! writer.flush())
        return "the mix could not be written (is the disk full?)";

    return {};
}

juce::String ConversationMix::openTracks (Result& result)
{
    for (const auto& file : options.inputs)
    {
        const auto rate = voices.empty() ? 0.0 : voices.front().reader->getSourceRate();
        auto opened = TrackReader::open (file, rate, true);

        if (opened.track == nullptr)
            return opened.message;

        auto& voice = result.voices.emplace_back();
        voice.file = file;
        voice.channels = opened.track->getNumChannels();
        voice.sourceRate = opened.track->getSourceRate();
        auto& track = voices.emplace_back();
        track.reader = std::move (opened.track);
    }

    keys.setSize (static_cast<int> (voices.size()), blockSize);

    if (options.music == juce::File())
        return {};

    auto opened = TrackReader::open (options.music, voices.front().reader->getSourceRate(), false);

    if (opened.track == nullptr)
        return opened.message;

    music = std::move (opened.track);
    musicBlock.setSize (music->getNumChannels(), blockSize);
    return {};
}

// Every voice is staged, delivered or not: the voices of one conversation meet at one level before
// their rides, and their bleed then lies under the voice it comes from by what the room made it.
// The tracks are measured side by side, each read through on a thread of its own.
juce::String ConversationMix::stageVoices (Result& result)
{
    {
        std::vector<std::jthread> measuring;

        for (auto& voice : result.voices)
            measuring.emplace_back ([this, &voice] { voice.level = VoiceLevel::measure (voice.file, interrupted); });
    }

    TolvaneProcessor reference;

    for (std::size_t i = 0; i < voices.size(); ++i)
    {
        auto& voice = result.voices[i];

        if (! voice.level)
            return interrupted.load() ? juce::String ("interrupted") : voice.file.getFileName() + ": could not be read to its end";

        voice.rideLevelDb = StagedVoice::defaultRideLevelDb (reference);
        voice.staging = VoiceStaging::decide (*voice.level, voice.rideLevelDb);
        voices[i].inputGain = StagedVoice::linearGain (voice.staging.gainDb); // 0 dB where no voice was found
    }

    return {};
}

juce::String ConversationMix::prepareProcessor (std::size_t i, Track& track, double rate)
{
    track.processor = std::make_unique<TolvaneProcessor>();
    auto& processor = *track.processor;
    settings[i].applyTo (processor);

    const auto channels = track.reader->getNumChannels();
    const auto musicChannels = music != nullptr ? music->getNumChannels() : 0;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (FileRenderer::channelSetFor (channels));
    layout.inputBuses.add (FileRenderer::channelSetFor (musicChannels));
    layout.outputBuses.add (FileRenderer::channelSetFor (channels));

    if (! processor.setBusesLayout (layout))
        return options.inputs[i].getFileName() + ": the processor rejected its layout";

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    track.latency = processor.getLatencySamples();
    track.toSkip = track.latency;
    track.block.setSize (channels + musicChannels, blockSize);
    track.ridden.setSize (channels, blockSize);
    return {};
}

// Each track's next block, staged, with the music after it for the sidechain; and each voice's
// staged track as one channel (the mean of a stereo track's two), which the others listen to.
bool ConversationMix::readBlock (int n)
{
    if (music != nullptr && ! music->readNext (musicBlock.getArrayOfWritePointers(), n))
        return false;

    for (std::size_t i = 0; i < voices.size(); ++i)
    {
        auto& track = voices[i];
        const auto channels = track.reader->getNumChannels();

        if (! track.reader->readNext (track.block.getArrayOfWritePointers(), n))
            return false;

        // Exactly 1 leaves the samples untouched, as a single render leaves an unstaged voice.
        if (! juce::exactlyEqual (track.inputGain, 1.0f))
            for (int ch = 0; ch < channels; ++ch)
                track.block.applyGain (ch, 0, n, track.inputGain);

        const auto key = static_cast<int> (i);
        keys.copyFrom (key, 0, track.block, 0, 0, n);

        if (channels == 2)
        {
            keys.addFrom (key, 0, track.block, 1, 0, n);
            keys.applyGain (key, 0, n, 0.5f);
        }

        for (int ch = 0; music != nullptr && ch < music->getNumChannels(); ++ch)
            track.block.copyFrom (channels + ch, 0, musicBlock, ch, 0, n);
    }

    return true;
}

// One voice's ride of the block, on whichever thread VoiceRiders gives it: it touches that voice's
// track, processor and trace alone, and reads the keys.
void ConversationMix::rideVoice (std::size_t i, const Result& result)
{
    auto& track = voices[i];
    const auto n = blockLength;

    juce::AudioBuffer<float> buffer (track.block.getArrayOfWritePointers(), track.block.getNumChannels(), n);
    juce::MidiBuffer midi;
    track.processor->setOtherVoices (track.others);
    track.processor->processBlock (buffer, midi);
    result.voices[i].trace->drain (*track.processor);

    // The latency is cut off the start of each voice's output, which then lines up with the tracks.
    const auto skipped = std::min (track.toSkip, n);
    const auto kept = n - skipped;
    track.toSkip -= skipped;

    for (int ch = 0; ch < track.ridden.getNumChannels(); ++ch)
        track.ridden.copyFrom (ch, track.riddenCount, track.block, ch, skipped, kept);

    track.riddenCount += kept;
}

void ConversationMix::queueMusic()
{
    if (music == nullptr)
        return;

    for (int ch = 0; ch < music->getNumChannels(); ++ch)
        musicLinedUp.copyFrom (ch, musicCount, musicBlock, ch, 0, blockLength);

    musicCount += blockLength;
}

// What every voice has given so far, summed with the music into the two channels of the mix (a mono
// track to both at its own level), and taken off the voices' and the music's queues.
int ConversationMix::mixReady (juce::AudioBuffer<float>& mix)
{
    auto ready = music != nullptr ? musicCount : std::numeric_limits<int>::max();

    for (const auto& track : voices)
        ready = std::min (ready, track.riddenCount);

    mix.clear();

    const auto addAndTake = [&mix, ready] (juce::AudioBuffer<float>& queue, int& count) {
        const auto channels = queue.getNumChannels();

        for (int ch = 0; ch < 2; ++ch)
            mix.addFrom (ch, 0, queue, std::min (ch, channels - 1), 0, ready);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* q = queue.getWritePointer (ch);
            std::copy (q + ready, q + count, q);
        }

        count -= ready;
    };

    for (auto& track : voices)
        addAndTake (track.ridden, track.riddenCount);

    if (music != nullptr)
        addAndTake (musicLinedUp, musicCount);

    return ready;
}

} // namespace vr::render
