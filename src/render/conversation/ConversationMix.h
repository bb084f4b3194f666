// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "FileRenderer.h"
#include "ProcessorSettings.h"
#include "RenderOptions.h"
#include "RideTrace.h"
#include "StreamedSideFile.h"
#include "TrackReader.h"
#include "VoiceLevel.h"
#include "VoiceStaging.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class TolvaneProcessor;

namespace vr::render
{

// The tracks of one conversation, one voice each, ridden side by side into one stereo mix with the
// music under them. Each voice is brought to the ride's level (as a delivery stages a single
// voice) and ridden by a processor of its own, exactly as a single render rides it, listening to
// the others: while one of them leads, its ride holds instead of raising the bleed it hears. The
// music feeds every voice's sidechain and goes into the mix as it is. The mix is as long as the
// longest track and lines up with the tracks sample for sample.
class ConversationMix
{
public:
    struct Voice
    {
        juce::File file;
        std::optional<VoiceLevel::Measured> level;
        VoiceStaging::Decision staging;
        double rideLevelDb = 0.0; // the level it was staged to
        int channels = 0;
        double sourceRate = 0.0;
        std::unique_ptr<RideTrace> trace;
        juce::var settings; // every parameter's plain value, as the voice was ridden
    };

    struct Result
    {
        juce::String error; // empty when the mix is written
        bool interrupted = false;
        double sampleRate = 0.0;
        juce::int64 length = 0;
        std::vector<Voice> voices;
        // --write-ride: each voice's ride, to be committed once the delivery is written.
        std::vector<std::unique_ptr<StreamedSideFile>> lanes;
    };

    // One settings per voice, in the order of options.inputs.
    ConversationMix (const RenderOptions& options, const std::vector<ProcessorSettings>& settings, const std::atomic<bool>& interrupted);

    // Writes the mix as a 32-bit float WAV, and with --write-ride each voice's ride as a render of
    // several inputs names them; progress gets 0 to 1.
    [[nodiscard]] Result write (const juce::File& mixFile, const FileRenderer::Progress& progress);

private:
    struct Track
    {
        std::unique_ptr<TrackReader> reader;
        std::unique_ptr<TolvaneProcessor> processor;
        float inputGain = 1.0f;
        int latency = 0;
        int toSkip = 0; // the latency not yet cut off the start of its output
        juce::AudioBuffer<float> block;
        juce::AudioBuffer<float> ridden; // output lined up with the tracks, not yet mixed
        int riddenCount = 0;
        std::vector<const float*> others; // the other voices' keys
    };

    [[nodiscard]] static Result failure (const juce::String& error, bool wasInterrupted = false);
    [[nodiscard]] juce::String prepare (Result& result);
    [[nodiscard]] juce::String openTracks (Result& result);
    [[nodiscard]] juce::String stageVoices (Result& result);
    [[nodiscard]] juce::String prepareProcessor (std::size_t i, Track& track, double rate);
    [[nodiscard]] bool readBlock (int n);
    void traceVoice (std::size_t i, Result& result);
    [[nodiscard]] static std::unique_ptr<juce::AudioFormatWriter> openMixWriter (const juce::File& mixFile, double rate);
    [[nodiscard]] juce::String mixAll (juce::AudioFormatWriter& writer, const Result& result, const FileRenderer::Progress& progress);
    void rideVoice (std::size_t i, const Result& result);
    void queueMusic();
    [[nodiscard]] int mixReady (juce::AudioBuffer<float>& mix);

    const RenderOptions& options;
    const std::vector<ProcessorSettings>& settings;
    const std::atomic<bool>& interrupted;
    std::vector<Track> voices;
    std::unique_ptr<TrackReader> music;
    juce::AudioBuffer<float> musicBlock;
    juce::AudioBuffer<float> musicLinedUp;
    int musicCount = 0;
    int blockLength = 0; // of the block being ridden
    int longestLatency = 0;
    int queueLength = 0;           // room in each queue: two blocks and the latency between the voices
    juce::AudioBuffer<float> keys; // each voice's staged track as one channel, which the others listen to
};

} // namespace vr::render
