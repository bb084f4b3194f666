// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AudioFileFixtures.h"
#include "FileRenderer.h"
#include "Int32WavWriter.h"
#include "ParameterIds.h"
#include "ProcessorHarness.h"
#include "TestSignals.h"

#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using vr::test::setPlain;

namespace
{
using Scratch = vr::test::ScratchFolder;

// Channel ch gets a 0.3-amplitude sine at 220 * (ch + 1) Hz, so a stereo signal has 220 Hz left
// and 440 Hz right, and a swap of channels would change the file.
std::vector<std::vector<float>> testSignal (int channels, int length, double sampleRate)
{
    std::vector<std::vector<float>> signal;

    for (int ch = 0; ch < channels; ++ch)
        signal.push_back (vr::test::sine (220.0 * (ch + 1), 0.3, sampleRate, static_cast<std::size_t> (length)));

    return signal;
}

// GoogleTest's ASSERT_* macros return from the enclosing void function. A failed write therefore
// ends this helper and marks the test failed, but the caller keeps running.
void writeWav (const juce::File& file, const std::vector<std::vector<float>>& signal, double sampleRate, int bits)
{
    ASSERT_TRUE (vr::test::writeWav (file, signal, sampleRate, bits));
}

// Picks a reader by the file's format from the basic formats. The result is empty when none
// recognises the file.
std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& file)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (manager.createReaderFor (file));
}

// The framework writes no floating-point AIFF; sox converts a float WAV into one (AIFF-C, fl32).
void writeFloatAiff (const juce::File& file, const std::vector<std::vector<float>>& signal, double sampleRate)
{
    // The temporary float WAV sits beside the target as "<name>.float.wav". It is deleted after
    // sox converts it, so it does not count as a scratch file.
    const auto wav = file.withFileExtension ("float.wav");
    writeWav (wav, signal, sampleRate, 32);
    // Both paths are single-quoted so that the shell takes a path with spaces as one argument.
    const auto command = "sox '" + wav.getFullPathName() + "' -t aifc -e floating-point -b 32 '" + file.getFullPathName() + "'";
    ASSERT_EQ (std::system (command.toRawUTF8()), 0);
    wav.deleteFile();
    // Confirms the converted file really reads back as floating point, not integer.
    ASSERT_TRUE (readerFor (file)->usesFloatingPointData);
}

// A 20-bit FLAC: a depth the WAV writer does not keep.
void write20BitFlac (const juce::File& file, int length, double sampleRate)
{
    auto* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels (encoder, 1);
    FLAC__stream_encoder_set_bits_per_sample (encoder, 20);
    FLAC__stream_encoder_set_sample_rate (encoder, static_cast<unsigned> (sampleRate));
    ASSERT_EQ (FLAC__stream_encoder_init_file (encoder, file.getFullPathName().toRawUTF8(), nullptr, nullptr), FLAC__STREAM_ENCODER_INIT_STATUS_OK);

    const auto tone = vr::test::sine (330.0, 0.4, sampleRate, static_cast<std::size_t> (length));
    std::vector<FLAC__int32> samples;

    for (const auto x : tone)
        samples.push_back (static_cast<FLAC__int32> (std::lround (x * 524287.0)));

    // The count passed is samples per channel; with one channel that equals the vector's size.
    FLAC__stream_encoder_process_interleaved (encoder, samples.data(), static_cast<unsigned> (samples.size()));
    FLAC__stream_encoder_finish (encoder);
    FLAC__stream_encoder_delete (encoder);
}

// Opens with an empty sidechain and then processes. A failed open is returned as it is, so process
// never runs without a successful open.
FileRenderer::Result render (TolvaneProcessor& processor, const juce::File& in, const juce::File& out,
                             const FileRenderer::Progress& progress = {})
{
    FileRenderer renderer (processor);

    if (auto result = renderer.open (in, {}, out); ! result.ok())
        return result;

    return renderer.process (progress);
}
} // namespace

TEST (FileRenderer, KeepsLengthRateChannelsAndDepth)
{
    struct Case
    {
        const char* name;
        int channels, bits;
        double sampleRate;
        bool aiff;
        int expectedBits;
        bool expectedFloat;
    };

    // Each expected depth and float flag matches the input's: 8, 16 and 24-bit integer stay
    // integer, and 32-bit float WAV or AIFF gives a 32-bit float WAV.
    const Case cases[] = { { "stereo 24-bit 44.1 kHz WAV", 2, 24, 44100, false, 24, false },
                           { "mono 16-bit 48 kHz WAV", 1, 16, 48000, false, 16, false },
                           { "stereo 8-bit WAV", 2, 8, 22050, false, 8, false },
                           { "mono float WAV", 1, 32, 96000, false, 32, true },
                           { "stereo float AIFF", 2, 32, 48000, true, 32, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Scratch scratch;
        const auto in = scratch.file (c.aiff ? "take.aiff" : "take.wav");
        const auto out = scratch.file ("ridden.wav");
        // An odd frame count, so any samples added or dropped at the end would show in
        // lengthInSamples.
        const int length = 30011;

        if (c.aiff)
            writeFloatAiff (in, testSignal (c.channels, length, c.sampleRate), c.sampleRate);
        else
            writeWav (in, testSignal (c.channels, length, c.sampleRate), c.sampleRate, c.bits);

        TolvaneProcessor processor;
        const auto result = render (processor, in, out);
        // Streaming result.message makes a failure print the renderer's own reason.
        ASSERT_TRUE (result.ok()) << result.message;

        const auto reader = readerFor (out);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, length);
        EXPECT_EQ (reader->sampleRate, c.sampleRate);
        EXPECT_EQ (static_cast<int> (reader->numChannels), c.channels);
        EXPECT_EQ (static_cast<int> (reader->bitsPerSample), c.expectedBits);
        EXPECT_EQ (reader->usesFloatingPointData, c.expectedFloat);
    }
}

TEST (FileRenderer, A32BitIntegerFileGivesA32BitIntegerWav)
{
    Scratch scratch;
    const auto in = scratch.file ("take.wav");
    const auto out = scratch.file ("ridden.wav");
    const int length = 30011;
    const auto signal = testSignal (2, length, 48000.0);

    {
        // The writer takes the stream it is given and is destroyed at the end of this block,
        // before the file is read back.
        std::unique_ptr<juce::AudioFormatWriter> writer (new Int32WavWriter (in.createOutputStream().release(), 48000.0, 2));
        const float* channels[] = { signal[0].data(), signal[1].data() };
        ASSERT_TRUE (writer->writeFromFloatArrays (channels, 2, length));
    }

    // Checks that the input is really 32-bit integer before testing what the renderer makes of it.
    ASSERT_EQ (readerFor (in)->bitsPerSample, 32u);
    ASSERT_FALSE (readerFor (in)->usesFloatingPointData);

    TolvaneProcessor processor;
    const auto result = render (processor, in, out);
    ASSERT_TRUE (result.ok()) << result.message;

    const auto reader = readerFor (out);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_FALSE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->lengthInSamples, length);
    // With 30011 frames, 2 channels and 4 bytes each, the data is 240088 bytes after the header,
    // so any extra chunk or padding would fail this check.
    EXPECT_EQ (out.getSize(), Int32WavWriter::headerBytes + length * 2 * 4);
}

TEST (FileRenderer, ATwentyBitFileGivesAFloatWav)
{
    Scratch scratch;
    const auto in = scratch.file ("take.flac");
    write20BitFlac (in, 20000, 44100.0);
    ASSERT_EQ (readerFor (in)->bitsPerSample, 20u);

    TolvaneProcessor processor;
    const auto result = render (processor, in, scratch.file ("take.wav"));
    ASSERT_TRUE (result.ok()) << result.message;

    const auto reader = readerFor (scratch.file ("take.wav"));
    // With 20 bits not kept, the expected output is 32-bit float rather than a rounded integer
    // depth.
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_EQ (reader->lengthInSamples, 20000);
}

TEST (FileRenderer, LinesTheOutputUpWithTheInputSampleForSample)
{
    Scratch scratch;
    const auto in = scratch.file ("take.wav");
    const auto out = scratch.file ("out.wav");
    const auto speech = vr::test::speechLike (8, 44100.0, 30000);
    writeWav (in, { speech }, 44100.0, 32);

    // Bypassed, the processor is a pure delay of its latency: 4322 + 88 = 4410 samples here.
    TolvaneProcessor processor;
    // Lookahead is set in milliseconds; 4322 / 44.1 ms at 44100 Hz is 4322 samples.
    setPlain (processor, vr::ids::lookahead, 4322.0f / 44.1f);
    setPlain (processor, vr::ids::bypass, 1.0f);

    FileRenderer renderer (processor);
    ASSERT_TRUE (renderer.open (in, {}, out).ok());
    // 4410 samples is exactly 0.1 s at 44.1 kHz.
    ASSERT_EQ (renderer.getLatency(), 4410);
    ASSERT_TRUE (renderer.process ({}).ok());

    const auto reader = readerFor (out);
    juce::AudioBuffer<float> result (1, 30000);
    // Reading from sample 0 and matching the input exactly shows the renderer removed the
    // 4410-sample latency. With float input and bypass, the values must also match bit for bit.
    reader->read (&result, 0, 30000, 0, true, false);

    // ASSERT_EQ stops at the first mismatch instead of reporting up to 30000 failures.
    for (int i = 0; i < 30000; ++i)
        ASSERT_EQ (result.getSample (0, i), speech[static_cast<std::size_t> (i)]) << "sample " << i;
}

TEST (FileRenderer, RefusesToOverwriteAnInputBeforeCreatingAnything)
{
    Scratch scratch;
    const auto in = scratch.file ("Take.wav");
    writeWav (in, testSignal (1, 1000, 48000), 48000, 16);
    const auto before = in.loadFileAsString();

    TolvaneProcessor processor;
    FileRenderer renderer (processor);

    // The same file, its name in upper case and in lower case are all refused, so the check
    // ignores case against the input "Take.wav".
    for (const auto& output : { in, scratch.file ("TAKE.WAV"), scratch.file ("take.wav") })
    {
        const auto result = renderer.open (in, {}, output);
        EXPECT_EQ (result.error, FileRenderer::Error::sameFile);
        EXPECT_TRUE (result.message.startsWith ("the output would overwrite an input: "));
    }

    const auto music = scratch.file ("music.wav");
    writeWav (music, testSignal (2, 1000, 48000), 48000, 16);
    // A sidechain file is guarded the same way as the main input.
    EXPECT_EQ (renderer.open (in, music, scratch.file ("MUSIC.wav")).error, FileRenderer::Error::sameFile);

    // Only Take.wav and music.wav exist, so no refused open created an output.
    EXPECT_EQ (scratch.count(), 2);
    EXPECT_EQ (in.loadFileAsString(), before);
}

TEST (FileRenderer, AnswersBadInputWithItsErrorAndMessage)
{
    Scratch scratch;
    const auto surround = scratch.file ("surround.wav");
    writeWav (surround, testSignal (6, 1000, 48000), 48000, 16);
    const auto text = scratch.file ("notes.wav");
    text.replaceWithText ("these are not samples");
    const auto good = scratch.file ("good.wav");
    writeWav (good, testSignal (1, 1000, 48000), 48000, 16);
    const auto otherRate = scratch.file ("music.wav");
    writeWav (otherRate, testSignal (2, 1000, 44100), 44100, 16);
    // Frames of no whole byte: the framework's AIFF reader would divide by their size.
    const auto fourBit = scratch.file ("four-bit.aiff");
    vr::test::writeAiffClaiming (fourBit, 1, 4, 1000, 500);
    const auto noChannel = scratch.file ("no-channel.aiff");
    vr::test::writeAiffClaiming (noChannel, 0, 16, 1000, 0);

    struct Case
    {
        const char* name;
        juce::File input, sidechain;
        FileRenderer::Error error;
        juce::String message;
    };

    // Sidechain failures get their own errors, separate from input failures. A missing file adds "
    // does not exist" to the message.
    const Case cases[] = {
        { "5.1", surround, {}, FileRenderer::Error::unsupportedChannels, "only mono and stereo inputs are supported, got 6 channels" },
        { "text", text, {}, FileRenderer::Error::inputUnreadable, "could not read as audio: " + text.getFullPathName() },
        { "missing", scratch.file ("gone.wav"), {}, FileRenderer::Error::inputUnreadable, "could not read as audio: " + scratch.file ("gone.wav").getFullPathName() + " does not exist" },
        { "unreadable music", good, text, FileRenderer::Error::sidechainUnreadable, "could not read as audio: " + text.getFullPathName() },
        { "music at another rate", good, otherRate, FileRenderer::Error::sidechainRateMismatch, "sidechain sample rate 44100 does not match the input's 48000" },
        { "4-bit samples", fourBit, {}, FileRenderer::Error::inputUnreadable, "could not read as audio: " + fourBit.getFullPathName() },
        { "music of no channel", good, noChannel, FileRenderer::Error::sidechainUnreadable, "could not read as audio: " + noChannel.getFullPathName() },
    };

    for (const auto& c : cases)
    {
        TolvaneProcessor processor;
        FileRenderer renderer (processor);
        const auto result = renderer.open (c.input, c.sidechain, scratch.file ("out.wav"));
        EXPECT_EQ (result.error, c.error) << c.name;
        EXPECT_EQ (result.message, c.message) << c.name;
        // No failing open may leave an output file behind.
        EXPECT_FALSE (scratch.file ("out.wav").exists()) << c.name;
    }

    TolvaneProcessor processor;
    FileRenderer renderer (processor);
    // Calling process on a renderer with no successful open fails with writeFailed instead of
    // rendering.
    const auto result = renderer.process ({});
    EXPECT_EQ (result.error, FileRenderer::Error::writeFailed);
    EXPECT_EQ (result.message, "process() needs a successful open() first");
}

TEST (FileRenderer, CreatesAMissingOutputFolderAndReportsProgressToOne)
{
    Scratch scratch;
    const auto in = scratch.file ("take.wav");
    writeWav (in, testSignal (2, 50000, 48000), 48000, 24);
    const auto out = scratch.file ("exports").getChildFile ("today").getChildFile ("take.wav");

    std::vector<double> fractions;
    TolvaneProcessor processor;
    // The callback returns true to let the render continue.
    const auto result = render (processor, in, out, [&fractions] (double f) { fractions.push_back (f); return true; });

    ASSERT_TRUE (result.ok()) << result.message;
    EXPECT_TRUE (out.existsAsFile());
    ASSERT_FALSE (fractions.empty());
    // Progress may repeat values but never goes back.
    EXPECT_TRUE (std::is_sorted (fractions.begin(), fractions.end()));
    EXPECT_EQ (fractions.back(), 1.0);
}

TEST (FileRenderer, ACancelLeavesNoFileAndKeepsAnOlderOutput)
{
    Scratch scratch;
    const auto in = scratch.file ("take.wav");
    writeWav (in, testSignal (2, 100000, 48000), 48000, 16);
    const auto out = scratch.file ("take (Tolvane).wav");
    out.replaceWithText ("an older export");

    TolvaneProcessor processor;
    int calls = 0;
    // Calls 1 to 4 return true and the fifth returns false, so the render is cancelled at its
    // fifth progress report.
    const auto result = render (processor, in, out, [&calls] (double) { return ++calls < 5; });

    EXPECT_EQ (result.error, FileRenderer::Error::cancelled);
    EXPECT_EQ (result.message, "cancelled");
    // The older export is left as it was, and the scratch count of 2 (input plus that export)
    // confirms nothing new was added.
    EXPECT_EQ (out.loadFileAsString(), "an older export");
    EXPECT_EQ (scratch.count(), 2); // no temporary file left beside it
}
