// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class TolvaneProcessor;

// Renders one recording through a processor, block after block and faster than real time, into a
// new audio file (WAV, FLAC, or a format added) beside the target that is moved into place only
// when the render has finished. The
// output lines up with the input sample for sample: the processor's latency is cut off at the
// start and made up with silence at the end. Errors come back as values, never as exceptions.
class FileRenderer
{
public:
    enum class Error
    {
        none = 0,
        inputUnreadable = 1,
        unsupportedChannels = 2,
        sidechainUnreadable = 3,
        sidechainRateMismatch = 4,
        sameFile = 5,
        layoutRejected = 6,
        outputUnwritable = 7,
        writeFailed = 8,
        cancelled = 9,
        refused = 10,
        missedAsPublished = 11
    };

    // The key of the page's text for an error the export panel can show; "unknown" for the rest.
    [[nodiscard]] static const char* pageKeyOf (Error error) noexcept;

    struct Result
    {
        Error error = Error::none;
        juce::String message;

        [[nodiscard]] bool ok() const noexcept { return error == Error::none; }
    };

    // Called after each block with the fraction done (0 to 1); returning false cancels.
    using Progress = std::function<bool (double)>;

    // Sees every block of the processor's output, in place, before it is written. A stage that
    // delays the audio says by how much; the render makes up for it as for the processor's latency.
    struct OutputStage
    {
        std::function<void (float* const* channels, int numChannels, int numSamples)> process;
        int latency = 0;
    };

    static constexpr int blockSize = 4096;

    explicit FileRenderer (TolvaneProcessor& processorToUse);

    // Reads inputs of another format too, besides the framework's basic ones; before open().
    void addFormat (std::unique_ptr<juce::AudioFormat> format);

    // Writes outputs named with this extension (".mp3") through the factory's writers, which get
    // 32-bit float; before open(). The factory owns the stream from the call on (null: refused).
    // The writer's flush() ends the file and says whether it could.
    using WriterFactory = std::function<std::unique_ptr<juce::AudioFormatWriter> (juce::OutputStream* stream, double rate, int channels)>;
    void addOutputFormat (const juce::String& extension, WriterFactory factory);
    ~FileRenderer();

    // An empty sidechain file means no sidechain; an empty output file renders without writing,
    // for a stage that only measures. On success the processor is prepared.
    Result open (const juce::File& input, const juce::File& sidechain, const juce::File& output);

    // Before process(); the stage lives as long as the render.
    void setOutputStage (OutputStage stage) { outputStage = std::move (stage); }

    // Fills each block with what the processor gave in an earlier render of the same input, in
    // place of reading the input and riding it again (the stage and the writing stay the same).
    // Returns false when it cannot.
    using RideSource = std::function<bool (float* const* channels, int numChannels, int numSamples)>;

    // Before process(); the source lives as long as the render.
    void setRideSource (RideSource source) { rideSource = std::move (source); }

    // What a WAV output carries besides its audio, as the framework's WAV writer takes it (its LIST
    // INFO chunk's fields, "INAM" and the like); not a 32-bit integer WAV's. Before open().
    void setWavMetadata (juce::StringPairArray metadata) { wavMetadata = std::move (metadata); }
    // A 32-bit integer WAV is written by the renderer's own writer (the framework's stores every
    // 32-bit file as floating point), which carries no metadata.
    [[nodiscard]] static bool isOwn32BitIntegerWav (int bitsPerSample, bool floatingPoint) noexcept { return bitsPerSample == 32 && ! floatingPoint; }

    // One gain on the input before the processor rides it (not on the sidechain, nor on a kept
    // ride): a recording brought to the level the ride works at. Stays until replaced.
    void setInputGain (float linearGain) noexcept { inputGain = linearGain; }
    [[nodiscard]] float getInputGain() const noexcept { return inputGain; }

    // Called before the processor rides each stretch of automationStep samples, with the
    // stretch's first sample as the processor counts (the latency ahead of the input's timeline),
    // so that a parameter follows a lane as a host plays it, at every gain update.
    using Automation = std::function<void (juce::int64 position)>;
    static constexpr int automationStep = 32;

    // Before process(); the automation lives as long as the render.
    void setAutomation (Automation lane) { automation = std::move (lane); }

    // Asked once the whole output is written and closed, with the file that holds it, before it
    // replaces the target: false throws the render away (Error::refused), for a stage that
    // measures what it delivers.
    using Acceptance = std::function<bool (const juce::File& written)>;

    // Before process(); the check lives as long as the render.
    void setAcceptance (Acceptance check) { acceptance = std::move (check); }

    // Asked after the acceptance, for what the file holds as published (a lossy encoder changes
    // it): false throws the render away (Error::missedAsPublished). Stays until replaced.
    void setPublishedCheck (Acceptance check) { publishedCheck = std::move (check); }

    // Asked last, once the output is accepted, before it replaces the target: adds to the whole
    // file what its writer cannot (a FLAC writer's tags); false fails the render. Stays until
    // replaced.
    void setFinishing (Acceptance finish) { finishing = std::move (finish); }

    // The optional count is reserved; the render covers the whole input.
    Result process (const Progress& progress, std::optional<unsigned> count = {});

    // Releases the writer and deletes the temporary file: nothing of an unfinished render stays.
    void abandon();

    [[nodiscard]] static juce::AudioChannelSet channelSetFor (int channelCount);

    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] int getNumChannels() const noexcept { return channels; }
    [[nodiscard]] juce::int64 getLength() const noexcept { return length; }
    [[nodiscard]] int getLatency() const noexcept { return latency; }
    [[nodiscard]] int getBitsPerSample() const noexcept { return bitsPerSample; }
    [[nodiscard]] bool isFloatingPointOutput() const noexcept { return floatingPointOutput; }

private:
    Result openOutput (const juce::File& output);
    Result rideBlock (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& sidechainBuffer, juce::int64 position, int n);
    void processFollowingAutomation (juce::AudioBuffer<float>& buffer, juce::int64 position, int n);
    Result fail (Error error, const juce::String& message);
    // The output's format follows its name: an added format's extension, FLAC for .flac, else WAV.
    [[nodiscard]] static bool isFlac (const juce::File& output);
    [[nodiscard]] const WriterFactory* addedWriterFor (const juce::File& output) const;
    void chooseOutputFormat (const juce::File& output);

    TolvaneProcessor* processor;
    juce::AudioFormatManager formatManager;
    std::unique_ptr<juce::AudioFormatReader> inputReader;
    std::unique_ptr<juce::AudioFormatReader> sidechainReader;
    std::unique_ptr<juce::TemporaryFile> temporaryFile;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::vector<std::pair<juce::String, WriterFactory>> outputFormats;
    juce::File outputFile;
    OutputStage outputStage;
    RideSource rideSource;
    float inputGain = 1.0f;
    juce::StringPairArray wavMetadata;
    Automation automation;
    Acceptance acceptance;
    Acceptance publishedCheck;
    Acceptance finishing;
    double sampleRate = 0.0;
    int channels = 0;
    int sidechainChannels = 0;
    juce::int64 length = 0;
    int latency = 0;
    int bitsPerSample = 32;
    bool floatingPointOutput = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileRenderer)
};
