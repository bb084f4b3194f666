// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AllocationCounter.h"
#include "AudioFileFixtures.h"
#include "FilePlayer.h"
#include "LockCounter.h"
#include "ParameterIds.h"
#include "ProcessorHarness.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
using Signal = std::vector<std::vector<float>>;

// A value per sample that tells which file sample was played: 0.001 x (index + 1), wrapping.
std::vector<float> ramp (int length)
{
    std::vector<float> out (static_cast<std::size_t> (length));

    for (int i = 0; i < length; ++i)
        out[static_cast<std::size_t> (i)] = 0.001f * static_cast<float> ((i % 900) + 1);

    return out;
}

// Plays the part of the audio thread: renders blocks, giving the reader thread time to fill the
// ring before each block so that the test never sees an underrun it did not ask for.
struct PlayerRig
{
    vr::test::ScratchFolder scratch;
    FilePlayer player { true };
    double rate;

    explicit PlayerRig (double deviceRate) : rate (deviceRate) { player.prepare (deviceRate); }

    juce::File writeFile (const Signal& signal, double fileRate, const char* name = "take.wav")
    {
        const auto f = scratch.file (name);
        EXPECT_TRUE (vr::test::writeWav (f, signal, fileRate));
        return f;
    }

    void waitForSamples (int wanted)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 3000;

        while (juce::Time::getMillisecondCounter() < deadline
               && ! (player.isReadyForCurrentRequest() && player.getNumSamplesReady() >= wanted))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // Renders numBlocks blocks of blockSize into one growing signal per channel.
    Signal render (int numChannels, int blockSize, int numBlocks, bool waitForData = true)
    {
        Signal out (static_cast<std::size_t> (numChannels));
        juce::AudioBuffer<float> block (numChannels, blockSize);

        for (int b = 0; b < numBlocks; ++b)
        {
            if (waitForData)
                waitForSamples (blockSize);

            player.render (block);

            for (int ch = 0; ch < numChannels; ++ch)
                out[static_cast<std::size_t> (ch)].insert (out[static_cast<std::size_t> (ch)].end(), block.getReadPointer (ch),
                                                           block.getReadPointer (ch) + blockSize);
        }

        return out;
    }
};

int fadeLength (double rate)
{
    return static_cast<int> (std::ceil (FilePlayer::fadeSeconds * rate));
}
} // namespace

TEST (FilePlayer, SameRatePlaybackIsABitExactCopyAfterTheFadeIn)
{
    PlayerRig rig (48000.0);
    const Signal file { ramp (20000), vr::test::noise (4, 0.5f, 20000) };
    ASSERT_EQ (rig.player.load (rig.writeFile (file, 48000.0)), FilePlayer::LoadResult::loaded);
    rig.waitForSamples (1024);
    rig.player.play();

    const auto out = rig.render (2, 512, 30);

    for (std::size_t ch = 0; ch < 2; ++ch)
        for (std::size_t i = static_cast<std::size_t> (fadeLength (48000.0)); i < 15000; ++i)
            ASSERT_EQ (out[ch][i], file[ch][i]) << "channel " << ch << " sample " << i;

    // The fade-in: sample k at gain (k + 1) / 240.
    EXPECT_FLOAT_EQ (out[0][0], file[0][0] / 240.0f);
    EXPECT_NEAR (out[0][119], file[0][119] * 0.5f, 1.0e-6f);
}

TEST (FilePlayer, AFileAtAnotherRateKeepsItsPitchAndSpeed)
{
    PlayerRig rig (48000.0);
    const auto tone = vr::test::sine (1000.0, 0.5, 44100.0, 44100);
    ASSERT_EQ (rig.player.load (rig.writeFile ({ tone }, 44100.0)), FilePlayer::LoadResult::loaded);
    rig.waitForSamples (1024);
    rig.player.play();

    // One second of file at 48 kHz: 48000 samples, then the end. The last blocks are taken once
    // the reader thread has had time to read to the end.
    auto out = rig.render (1, 480, 96);
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    const auto tail = rig.render (1, 480, 14, false);
    out[0].insert (out[0].end(), tail[0].begin(), tail[0].end());
    const std::span<const float> middle { out[0].data() + 12000, 24000 };
    EXPECT_NEAR (vr::test::toneAmplitude (middle, 1000.0, 48000.0), 0.5, 0.01);
    EXPECT_LT (vr::test::toneAmplitude (middle, 1088.4, 48000.0), 0.01); // what 44.1 kHz played unconverted would give

    const auto last = std::find_if (out[0].rbegin(), out[0].rend(), [] (float x) { return std::abs (x) > 0.0f; });
    const auto playedSamples = static_cast<int> (out[0].rend() - last);
    EXPECT_NEAR (playedSamples, 48000, 4);
    EXPECT_FALSE (rig.player.isPlaying());
    EXPECT_TRUE (rig.player.takeEndReached());
}

TEST (FilePlayer, PauseAndResumeFadeAndContinueWithTheNextSample)
{
    PlayerRig rig (48000.0);
    const auto file = ramp (40000);
    ASSERT_EQ (rig.player.load (rig.writeFile ({ file }, 48000.0)), FilePlayer::LoadResult::loaded);
    rig.waitForSamples (1024);
    rig.player.play();

    rig.render (1, 500, 4);
    rig.player.pause();
    const auto paused = rig.render (1, 500, 1)[0];

    // The fade-out ends at gain 0 after 5 ms (240 steps, one more when rounding leaves a trace);
    // the sample where it reaches 0 is the last one taken, and the rest of the block is silent.
    const auto zero = std::find (paused.begin(), paused.end(), 0.0f);
    const auto taken = static_cast<int> (zero - paused.begin()) + 1;
    EXPECT_GE (taken, 240);
    EXPECT_LE (taken, 241);

    for (int k = 0; k < taken - 1; ++k)
        EXPECT_NEAR (paused[static_cast<std::size_t> (k)], file[static_cast<std::size_t> (2000 + k)] * (1.0f - static_cast<float> (k + 1) / 240.0f), 1.0e-5f);

    EXPECT_TRUE (std::all_of (zero, paused.end(), [] (float x) { return std::abs (x) <= 0.0f; }));
    EXPECT_EQ (rig.render (1, 500, 1)[0], std::vector<float> (500, 0.0f));

    // Resuming fades in from the sample after the last one taken.
    rig.player.play();
    const auto resumed = rig.render (1, 500, 1)[0];
    const auto next = static_cast<std::size_t> (2000 + taken);
    EXPECT_NEAR (resumed[0], file[next] / 240.0f, 1.0e-6f);
    EXPECT_EQ (resumed[300], file[next + 300]);
}

TEST (FilePlayer, ALoopPlaysTheLastSampleThenTheFirstAndThePositionWraps)
{
    PlayerRig rig (48000.0);
    const auto file = ramp (3000);
    ASSERT_EQ (rig.player.load (rig.writeFile ({ file }, 48000.0)), FilePlayer::LoadResult::loaded);
    rig.player.setLoop (true);
    rig.waitForSamples (1024);
    rig.player.play();

    const auto out = rig.render (1, 500, 12)[0];

    for (std::size_t i = 2990; i < 3010; ++i)
        ASSERT_EQ (out[i], file[i % 3000]) << "sample " << i;

    EXPECT_TRUE (rig.player.isPlaying());
    EXPECT_NEAR (rig.player.getPosition(), (6000 % 3000) / 48000.0, 1.0e-9);
}

TEST (FilePlayer, SwitchingLoopOffAfterSomePassesCarriesOnFromThePlaceInTheCurrentPass)
{
    PlayerRig rig (48000.0);
    const auto file = ramp (3000);
    ASSERT_EQ (rig.player.load (rig.writeFile ({ file }, 48000.0)), FilePlayer::LoadResult::loaded);
    rig.player.setLoop (true);
    rig.waitForSamples (1024);
    rig.player.play();

    rig.render (1, 500, 15); // two and a half passes
    EXPECT_NEAR (rig.player.getPosition(), 1500 / 48000.0, 1.0e-9);

    rig.player.setLoop (false);
    rig.render (1, 500, 1);
    EXPECT_NEAR (rig.player.getPosition(), 2000 / 48000.0, 1.0e-9);
    EXPECT_TRUE (rig.player.isPlaying());
}

TEST (FilePlayer, SeeksAreClampedToTheFile)
{
    PlayerRig rig (48000.0);
    ASSERT_EQ (rig.player.load (rig.writeFile ({ ramp (24000) }, 48000.0)), FilePlayer::LoadResult::loaded);
    EXPECT_DOUBLE_EQ (rig.player.getDuration(), 0.5);

    rig.player.seek (-3.0);
    EXPECT_EQ (rig.player.getPosition(), 0.0);
    rig.player.seek (99.0);
    EXPECT_EQ (rig.player.getPosition(), 0.5);
    rig.player.seek (0.25);
    rig.waitForSamples (1024);
    rig.player.play();
    const auto out = rig.render (1, 480, 2)[0];
    EXPECT_EQ (out[700], ramp (24000)[12000 + 700]);
}

TEST (FilePlayer, ASeekWhileTheAudioIsStoppedIsReadyWithoutWaitingForTheAudioThread)
{
    PlayerRig rig (48000.0);
    ASSERT_EQ (rig.player.load (rig.writeFile ({ ramp (48000) }, 48000.0)), FilePlayer::LoadResult::loaded);
    rig.player.play();
    rig.render (1, 256, 4);

    // The host stops the audio (as releaseResources does); the seek is handed over at once
    // instead of after the time the reader otherwise allows a silent audio thread (250 ms).
    rig.player.audioStopped();
    rig.player.seek (0.5);
    const auto start = juce::Time::getMillisecondCounter();

    while (! rig.player.isReadyForCurrentRequest() && juce::Time::getMillisecondCounter() - start < 1000)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    EXPECT_TRUE (rig.player.isReadyForCurrentRequest());
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 200u);

    // Playing on starts at the new place.
    rig.player.play();
    const auto played = rig.render (1, 512, 2);
    EXPECT_FLOAT_EQ (played[0].back(), ramp (48000)[24000 + 1023]);
}

TEST (FilePlayer, ASixChannelFileIsRefusedAndTheCurrentOneKeepsPlaying)
{
    PlayerRig rig (48000.0);
    const auto current = rig.writeFile ({ ramp (48000) }, 48000.0);
    ASSERT_EQ (rig.player.load (current), FilePlayer::LoadResult::loaded);
    rig.waitForSamples (1024);
    rig.player.play();
    rig.render (1, 480, 3);

    const auto surround = rig.writeFile (Signal (6, std::vector<float> (4800, 0.1f)), 48000.0, "surround.wav");
    EXPECT_EQ (rig.player.load (surround), FilePlayer::LoadResult::unsupportedChannels);
    EXPECT_EQ (rig.player.load (rig.scratch.file ("missing.wav")), FilePlayer::LoadResult::unreadable);

    // A folder named like a recording (the FLAC reader would spin on it forever, on the message
    // thread) and a file cut short of what its header promises, which the export would refuse.
    const auto folder = rig.scratch.file ("session.flac");
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_EQ (rig.player.load (folder), FilePlayer::LoadResult::unreadable);

    const auto whole = rig.writeFile ({ ramp (48000) }, 48000.0, "whole.wav");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    const auto truncated = rig.scratch.file ("truncated.wav");
    ASSERT_TRUE (truncated.replaceWithData (bytes.getData(), bytes.getSize() / 2));
    EXPECT_EQ (rig.player.load (truncated), FilePlayer::LoadResult::unreadable);

    EXPECT_TRUE (rig.player.isPlaying());
    EXPECT_EQ (rig.player.getFile(), current);
    const auto out = rig.render (1, 480, 1)[0];
    EXPECT_EQ (out[10], ramp (48000)[1440 + 10]);

    FilePlayer disabled (false);
    EXPECT_EQ (disabled.load (current), FilePlayer::LoadResult::notAvailable);
}

TEST (FilePlayer, AStereoFileOnAMonoBusIsTheAverage)
{
    PlayerRig rig (48000.0);
    const Signal file { std::vector<float> (9600, 0.5f), std::vector<float> (9600, -0.1f) };
    ASSERT_EQ (rig.player.load (rig.writeFile (file, 48000.0)), FilePlayer::LoadResult::loaded);
    rig.waitForSamples (1024);
    rig.player.play();

    const auto out = rig.render (1, 480, 4)[0];
    EXPECT_FLOAT_EQ (out[1000], 0.2f);
}

TEST (FilePlayer, AChangeOfSampleRateContinuesAtTheSamePosition)
{
    PlayerRig rig (48000.0);
    ASSERT_EQ (rig.player.load (rig.writeFile ({ vr::test::sine (440.0, 0.4, 48000.0, 96000) }, 48000.0)), FilePlayer::LoadResult::loaded);
    rig.waitForSamples (1024);
    rig.player.play();
    rig.render (1, 480, 50); // 0.5 s
    const auto before = rig.player.getPosition();
    EXPECT_NEAR (before, 0.5, 1.0e-9);

    // The host stops the audio, prepares at another rate and starts again.
    rig.player.prepare (44100.0);
    rig.rate = 44100.0;
    rig.render (1, 441, 10); // 0.1 s at the new rate
    EXPECT_TRUE (rig.player.isPlaying());
    EXPECT_NEAR (rig.player.getPosition(), before + 0.1, 1.0e-6);
}

TEST (FilePlayer, RenderNeverAllocatesNorLocks)
{
    PlayerRig rig (48000.0);
    ASSERT_EQ (rig.player.load (rig.writeFile ({ ramp (48000), ramp (48000) }, 44100.0)), FilePlayer::LoadResult::loaded);
    rig.waitForSamples (4096);
    rig.player.play();
    juce::AudioBuffer<float> block (2, 256);
    std::size_t allocations = 0, locks = 0;

    for (int b = 0; b < 100; ++b)
    {
        rig.waitForSamples (256);

        if (b == 40)
            rig.player.pause();

        if (b == 60)
            rig.player.play();

        vr::test::AllocationCounter allocationCounter;
        vr::test::LockCounter lockCounter;
        rig.player.render (block);
        allocations += allocationCounter.count();
        locks += lockCounter.count();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
}

TEST (FilePlayer, InTheStandAloneProcessorAFinishedFileReturnsToTheStartAndCloseBringsBackTheLiveInput)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = vr::test::preparedProcessor (48000.0, 480);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    auto& player = processor->getPlayer();
    ASSERT_TRUE (player.isEnabled());

    // Bypassed with no lookahead, the output is the input 96 samples late.
    vr::test::setPlain (*processor, vr::ids::bypass, 1.0f);
    vr::test::setPlain (*processor, vr::ids::lookahead, 0.0f);
    processor->prepareToPlay (48000.0, 480);

    vr::test::ScratchFolder scratch;
    const auto take = scratch.file ("take.wav");
    ASSERT_TRUE (vr::test::writeWav (take, { std::vector<float> (9600, 0.5f) }, 48000.0));
    ASSERT_EQ (player.load (take), FilePlayer::LoadResult::loaded);
    player.play();

    juce::AudioBuffer<float> buffer (4, 480);
    juce::MidiBuffer midi;
    const auto block = [&] (float live) {
        for (int ch = 0; ch < 4; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), live, 480);

        processor->processBlock (buffer, midi);
        return buffer.getSample (0, 479);
    };

    // The reader has taken the load and put the file's start in the ring.
    for (int i = 0; i < 200 && ! (player.isReadyForCurrentRequest() && player.getNumSamplesReady() >= 480); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    EXPECT_FLOAT_EQ (block (0.25f), 0.5f); // the file replaces the live input

    for (int i = 0; i < 30 && player.isPlaying(); ++i)
        block (0.25f);

    EXPECT_FALSE (player.isPlaying());
    EXPECT_NEAR (player.getPosition(), 0.2, 1.0e-9);
    processor->runTimerStep();
    EXPECT_EQ (player.getPosition(), 0.0);

    player.close();
    block (0.25f);
    EXPECT_FLOAT_EQ (block (0.25f), 0.25f); // the live input again
}
