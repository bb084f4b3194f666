// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

// Plays a recording through the plug-in in place of the live input (stand-alone only). Its own
// thread reads and resamples the file into a one-second lock-free ring; the audio thread takes
// samples from the ring with 5 ms fades and never reads a file, takes a lock or waits. Loads,
// seeks and preparations start a new generation of the ring, handed over between the threads by
// three counters instead of a lock: the reader empties the ring only once the audio thread has
// seen the new generation, has stopped (audioStopped) or has not run for a while.
class FilePlayer final : private juce::Thread
{
public:
    enum class LoadResult
    {
        loaded,
        notAvailable,
        unreadable,
        unsupportedChannels
    };

    // The page's key for a failed load; "" for a successful one.
    [[nodiscard]] static const char* pageKeyOf (LoadResult result) noexcept;

    static constexpr int chunkSize = 1024;
    static constexpr double fadeSeconds = 0.005;

    explicit FilePlayer (bool enabledInThisWrapper);
    ~FilePlayer() override;

    // Message thread.
    LoadResult load (const juce::File& fileToLoad);
    void close();
    void play();
    void pause();
    void seek (double seconds);
    void setLoop (bool shouldLoop);

    // While the audio thread is stopped: sizes the ring for the rate and refills it from the position.
    void prepare (double sampleRate);

    // The audio thread has stopped calling render (the host released the processor's resources).
    void audioStopped() noexcept { audioRunning = false; }

    // Audio thread: replaces the main input channels with the file's audio.
    void render (juce::AudioBuffer<float>& mainInput) noexcept;

    [[nodiscard]] bool isEnabled() const noexcept { return enabled; }
    [[nodiscard]] bool isLoaded() const noexcept { return loadedFlag.load(); }
    [[nodiscard]] bool isPlaying() const noexcept { return playing.load(); }
    [[nodiscard]] bool isLooping() const noexcept { return looping.load(); }
    [[nodiscard]] double getPosition() const noexcept { return position.load(); }
    [[nodiscard]] double getDuration() const noexcept { return duration.load(); }
    [[nodiscard]] juce::File getFile() const;

    // Taken (read and cleared) by the processor's timer, which then rewinds the player.
    [[nodiscard]] bool takeEndReached() noexcept { return endReached.exchange (false); }

    // The reader thread has refilled the ring for the newest request (for tests and the editor).
    [[nodiscard]] bool isReadyForCurrentRequest() const noexcept { return handledGeneration.load() == requestedGeneration.load(); }
    [[nodiscard]] int getNumSamplesReady() const noexcept { return ringFifo.getNumReady(); }

private:
    void run() override;
    void startNewGeneration();
    bool fillChunk();
    int readStraight (int wanted);
    int readResampled (double ratio);
    int readFromFile (juce::AudioBuffer<float>& destination, int offset, int wanted);
    void writeChunkToRing (int numSamples);
    [[nodiscard]] bool mayAudioBeReadingTheRing() const noexcept;

    const bool enabled;
    juce::File file;
    juce::AudioFormatManager formatManager;
    juce::CriticalSection readerLock;
    std::unique_ptr<juce::AudioFormatReader> reader;
    double fileRate = 0.0;
    juce::int64 fileLength = 0;
    juce::int64 readPosition = 0;
    juce::LagrangeInterpolator interpolators[2];
    juce::AudioBuffer<float> resamplerInput { 2, 0 };
    int resamplerHeld = 0;
    juce::AudioBuffer<float> chunk;
    juce::AudioBuffer<float> ring;
    juce::AbstractFifo ringFifo { 1 };
    std::atomic<bool> prepared { false };

    std::atomic<double> deviceRate { 0.0 };
    std::atomic<int> requestedGeneration { 0 }, acknowledgedGeneration { 0 }, handledGeneration { 0 };
    std::atomic<double> seekTarget { 0.0 }, generationStart { 0.0 };
    std::atomic<bool> loadedFlag { false }, playing { false }, looping { false }, sourceEnded { false }, endReached { false };
    std::atomic<double> position { 0.0 }, duration { 0.0 };
    std::atomic<juce::uint32> lastRenderTime { 0 };
    std::atomic<bool> audioRunning { false };

    // Audio thread only.
    int renderGeneration = -1;
    juce::int64 samplesPlayed = 0;
    double loopPassesSeconds = 0.0;
    float fadeGain = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilePlayer)
};
