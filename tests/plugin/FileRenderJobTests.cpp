// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AudioFileFixtures.h"
#include "FileRenderJob.h"
#include "ParameterIds.h"
#include "ProcessorHarness.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A 1 kHz tone whose K-weighted level is 10 dB under the default target.
std::vector<float> quietTone (std::size_t length)
{
    // The exponent is -28 - 0.691 + 3.0103 = -25.68 dB, so the peak amplitude is about 0.052. The
    // +3.0103 makes up for a sine's RMS sitting 3 dB under its peak, and -0.691 is the constant
    // offset of the BS.1770 loudness formula.
    return vr::test::sine (1000.0, std::pow (10.0, (-28.0 - 0.691 + 3.0103) / 20.0), 48000.0, length);
}

// Reads only the first channel of the whole file, from sample 0 to lengthInSamples, into a plain
// vector of floats.
std::vector<float> readMono (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    juce::AudioBuffer<float> buffer (1, static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}
} // namespace

TEST (FileRenderJob, TheDestinationAlwaysEndsInWav)
{
    const auto folder = juce::File ("/music/exports");
    // Only the last extension is swapped, so "my.take.flac" keeps "my.take". A name with no
    // extension gains ".wav", and an existing ".wav" is kept in whatever case it was typed.
    const std::pair<const char*, const char*> cases[] = { { "take.aiff", "take.wav" }, { "take", "take.wav" }, { "take.WAV", "take.WAV" }, { "my.take.flac", "my.take.wav" }, { "take.wav", "take.wav" } };

    for (const auto& [chosen, written] : cases)
        EXPECT_EQ (FileRenderJob::withWavExtension (folder.getChildFile (chosen)), folder.getChildFile (written)) << chosen;
}

TEST (FileRenderJob, ExportsWithTheRideComputedAndNotBypassedWhateverTheLivePluginShows)
{
    vr::test::ScratchFolder scratch;
    const auto input = scratch.file ("take.wav");
    // 48000 * 3 gives three seconds at 48 kHz, which is 144000 samples.
    const auto tone = quietTone (48000 * 3);
    ASSERT_TRUE (vr::test::writeWav (input, { tone }, 48000.0));

    TolvaneProcessor live;
    // Mode 1 reads as Read and bypass is on, yet the export is still expected to ride. Only the 4
    // dB range is expected to carry over from the live settings.
    vr::test::setPlain (live, vr::ids::mode, 1.0f);
    vr::test::setPlain (live, vr::ids::bypass, 1.0f);
    vr::test::setPlain (live, vr::ids::rangeUp, 4.0f);

    // The destination is given as .aiff, and the job writes it under the .wav name checked below.
    const auto job = FileRenderJob::start (live, input, scratch.file ("take (Tolvane).aiff"));
    vr::test::waitWhileRunning (*job);

    ASSERT_EQ (job->getState(), FileRenderJob::State::done);
    EXPECT_EQ (job->getError(), FileRenderer::Error::none);
    EXPECT_EQ (job->getProgress(), 1.0);
    EXPECT_EQ (job->getOutput(), scratch.file ("take (Tolvane).wav"));

    // Ridden up by the live settings' 4 dB range, not passed through as the live bypass would.
    const auto out = readMono (job->getOutput());
    // Offset 96000 skips the first two seconds, so only the third second of input and output is
    // compared. The tone starts 10 dB under target, but the 4 dB rangeUp caps the lift at about 4
    // dB.
    const auto gain = vr::test::rmsDb ({ out.data() + 96000, 48000 }) - vr::test::rmsDb ({ tone.data() + 96000, 48000 });
    EXPECT_NEAR (gain, 4.0, 0.2);
    EXPECT_EQ (vr::test::plain (live, vr::ids::bypass), 1.0f); // the live plug-in is untouched
}

TEST (FileRenderJob, ADestinationEqualToTheInputFailsWithoutAThread)
{
    vr::test::ScratchFolder scratch;
    const auto input = scratch.file ("take.wav");
    ASSERT_TRUE (vr::test::writeWav (input, { quietTone (4800) }, 48000.0));

    TolvaneProcessor live;
    // "TAKE.wav" differs from the input only in case and still counts as the same file. The
    // failure is known on return from start, so no wait is needed.
    const auto job = FileRenderJob::start (live, input, scratch.file ("TAKE.wav"));

    EXPECT_EQ (job->getState(), FileRenderJob::State::failed);
    EXPECT_EQ (job->getError(), FileRenderer::Error::sameFile);
    EXPECT_STREQ (FileRenderer::pageKeyOf (job->getError()), "sameFile");
    EXPECT_FALSE (job->isRendering());
    // Only the input is in the folder, so nothing was created.
    EXPECT_EQ (scratch.count(), 1);
}

namespace
{
// Two minutes of speech with Bloom on, so that a cancel lands in the middle of the render.
std::unique_ptr<FileRenderJob> startLongExport (const vr::test::ScratchFolder& scratch, TolvaneProcessor& live)
{
    const auto input = scratch.file ("take.wav");
    // Two minutes at 48 kHz is 5760000 samples per channel.
    EXPECT_TRUE (vr::test::writeWav (input, { vr::test::speechLike (2, 48000.0, 48000 * 120) }, 48000.0));
    vr::test::setPlain (live, vr::ids::bloom, 100.0f);
    return FileRenderJob::start (live, input, scratch.file ("export.wav"));
}
} // namespace

TEST (FileRenderJob, ACancelLeavesNoFileBehind)
{
    vr::test::ScratchFolder scratch;
    TolvaneProcessor live;
    const auto job = startLongExport (scratch, live);
    // Right after start the job is still running, so the render goes on apart from this thread and
    // the cancel below can interrupt it.
    ASSERT_EQ (job->getState(), FileRenderJob::State::running);
    job->cancel();
    vr::test::waitWhileRunning (*job);

    EXPECT_EQ (job->getState(), FileRenderJob::State::cancelled);
    // A progress under 1 shows the cancel took effect before the render finished.
    EXPECT_LT (job->getProgress(), 1.0);
    EXPECT_EQ (scratch.count(), 1);
}

TEST (FileRenderJob, DestroyingARunningJobStopsItAndRemovesItsFile)
{
    vr::test::ScratchFolder scratch;
    TolvaneProcessor live;
    auto job = startLongExport (scratch, live);
    // Destroying the job while it still renders must stop the work and delete the partial export,
    // leaving only the input.
    job.reset();
    EXPECT_EQ (scratch.count(), 1);
}
