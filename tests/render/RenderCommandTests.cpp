// SPDX-License-Identifier: AGPL-3.0-or-later
// Runs the built tolvane-render as a user would and checks its exit codes, messages and files.

#include "RenderCommandFixture.h"
#include "TestSignals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using vr::test::contents;
using vr::test::Loudness;
using vr::test::measureWithLibebur128;
using vr::test::numberAfter;
using vr::test::Outcome;
using vr::test::RenderCommand;
using vr::test::start;
using vr::test::waitFor;

TEST_F (RenderCommand, AnswersEachKindOfMistakeWithAClearMessageAndTheRightCode)
{
    const auto take = speechFile ("take.wav", 1.0);
    const auto surround = path ("surround.wav");
    vr::test::writeFloatWav (surround, std::vector<std::vector<float>> (6, std::vector<float> (4800, 0.1f)), 48000.0);
    std::ofstream (path ("notes.wav")) << "not audio at all";
    std::ofstream (path ("empty.wav"));
    fs::create_directories (folder / "a folder.wav");
    fs::create_directories (folder / "session.flac");
    fs::create_directories (folder / "existing folder");
    fs::create_directories (folder / "a");
    fs::create_directories (folder / "b");
    fs::copy_file (take, folder / "a" / "take.wav");
    fs::copy_file (take, folder / "b" / "take.flac");
    std::ofstream (path ("plain-file")) << "x";
    vr::test::writeFloatWav (path ("silence.wav"), { std::vector<float> (96000, 0.0f) }, 48000.0);
    speechFile ("blip.wav", 0.3);
    std::ofstream (path ("typo.csv")) << "seconds,gainDb\n0,0\n0.5,oops\n";
    std::ofstream (path ("backwards.csv")) << "1,0\n0.5,3\n";

    // A header that promises far more samples than the file holds.
    auto lying = contents (take);
    lying.resize (lying.size() / 2);
    std::ofstream (path ("truncated.wav"), std::ios::binary) << lying;

    // An AIFF of 148 bytes whose marker list claims 65535 markers (refused at once, not after the
    // reader has built seconds of metadata from the end of the file).
    std::string markers;
    for (std::string_view hex = "464f524d7fffffff41494646434f4d4d000000120001000003e80010400eac440000000000004d41524b7fffffffffff";
         hex.size() >= 2; hex.remove_prefix (2))
        markers.push_back (static_cast<char> (std::stoi (std::string (hex.substr (0, 2)), nullptr, 16)));
    std::ofstream (path ("markers.aiff"), std::ios::binary) << markers << std::string (100, '\0');

    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    };

    const Case cases[] = {
        { "unknown option", { "--louder", take, path ("o.wav") }, 2, "unknown option --louder" },
        { "unknown parameter", { "--set", "volume=3", take, path ("o.wav") }, 2, "unknown parameter id 'volume'" },
        { "value out of range", { "--set", "target=5", take, path ("o.wav") }, 2, "'5' is not a valid target: it takes -40 to 0 dBFS" },
        { "not a number", { "--set", "speed=fast", take, path ("o.wav") }, 2, "it takes 1 to 50 dB/s" },
        { "unknown preset", { "--preset", "Opera", take, path ("o.wav") }, 2, "unknown preset 'Opera'" },
        { "preset index past the end", { "--preset", "12", take, path ("o.wav") }, 2, "unknown preset '12'" },
        { "no output", { take }, 2, "give an INPUT and an OUTPUT" },
        { "several inputs without a folder", { take, take, path ("o.wav") }, 2, "several inputs need -o OUTDIR" },
        { "bad state file", { "--state", path ("notes.wav"), take, path ("o.wav") }, 2, "not a saved Tolvane state" },
        { "missing input", { path ("gone.wav"), path ("o.wav") }, 1, "could not read as audio: " + path ("gone.wav") + " does not exist" },
        { "standard input", { "-", path ("o.wav") }, 2, "'-' (standard input or output) is not taken" },
        { "a folder", { path ("a folder.wav"), path ("o.wav") }, 1, "could not read as audio" },
        { "an empty file", { path ("empty.wav"), path ("o.wav") }, 1, "could not read as audio" },
        { "text named .wav", { path ("notes.wav"), path ("o.wav") }, 1, "could not read as audio" },
        { "truncated", { path ("truncated.wav"), path ("o.wav") }, 1, "the file is shorter than its header says" },
        { "an AIFF claiming 65535 markers", { path ("markers.aiff"), path ("o.wav") }, 1, "the file is shorter than its header says" },
        { "six channels", { surround, path ("o.wav") }, 1, "only mono and stereo inputs are supported, got 6 channels" },
        { "output is the input", { take, path ("TAKE.WAV") }, 2, "the output of " + take + " would overwrite the input " + take },
        { "unwritable folder", { take, path ("plain-file/o.wav") }, 2, "cannot be written to " + path ("plain-file/o.wav") + ": " + path ("plain-file") + " is a file, not a folder" },
        { "a folder named .flac", { path ("session.flac"), path ("o.wav") }, 1, path ("session.flac") + " is a folder" },
        { "learning from a folder", { "--learn", path ("session.flac"), path ("o.wav") }, 1, path ("session.flac") + " is a folder" },
        { "learning from six channels", { "--learn", surround, path ("o.wav") }, 1, "got 6 channels" },
        { "learning from a truncated file", { "--learn", path ("truncated.wav"), path ("o.wav") }, 1, "shorter than its header says" },
        { "OUTPUT is a folder", { take, path ("existing folder") }, 2, "is a folder; did you mean -o " + path ("existing folder") },
        { "a format it does not write", { "-o", path ("out"), "--format", "ogg", take }, 2, "--format takes wav, flac, mp3, m4a or opus, not 'ogg'" },
        { "a format for a single OUTPUT", { "--format", "flac", take, path ("o.wav") }, 2, "--format goes with -o OUTDIR" },
        { "a V level past LAME's", { "--vbr", "12", take, path ("o.mp3") }, 2, "--vbr takes LAME's V level, V0 (best) to V9 (smallest), not '12'" },
        { "a V level and a bit rate", { "--vbr", "2", "--bitrate", "128", take, path ("o.mp3") }, 2, "--vbr and --bitrate exclude each other" },
        { "an audiobook's bit rate under the stores'", { "--loudness", "audiobook", "--bitrate", "64", take, path ("o.mp3") }, 2, "--bitrate 64 cannot make an audiobook: the stores take MP3 at 192 kbit/s or more" },
        { "a preset by a word of its name", { "--preset", "podcast", take, path ("o.wav") }, 2, "unknown preset 'podcast': did you mean \"Podcast & Voice-over\"?" },
        { "a range without a loudness", { "--max-lra", "9", take, path ("o.wav") }, 2, "--max-lra goes with --loudness" },
        { "a range for a lane played back", { "--loudness", "-16", "--max-lra", "9", "--ride-automation", take, take, path ("o.wav") }, 2, "--max-lra cannot go with --ride-automation" },
        { "OUTPUT named as Vorbis", { take, path ("o.ogg") }, 2, "tolvane-render writes WAV, FLAC, MP3, M4A and Opus files: name the output o.wav or o.mp3, for instance, not o.ogg" },
        { "two inputs, one output name", { "-o", path ("out"), "--format", "wav", path ("a/take.wav"), path ("b/take.flac") }, 2, "the output of " + path ("a/take.wav") + " and the output of " + path ("b/take.flac") + " would both be written to " + path ("out/take (Tolvane).wav") },
        { "an output that is another input", { "-o", folder.string(), take, path ("take (Tolvane).wav") }, 2, "would overwrite the input " + path ("take (Tolvane).wav") },
        { "the report is a folder", { "--report", path ("existing folder"), take, path ("o.wav") }, 2, "--report " + path ("existing folder") + " is a folder" },
        { "a loudness that is no number", { "--loudness", "loud", take, path ("o.wav") }, 2, "--loudness takes LUFS from -70 to -5, or podcast, streaming, broadcast or audiobook, not 'loud'" },
        { "a true peak above full scale", { "--true-peak", "3", take, path ("o.wav") }, 2, "--true-peak takes dBTP from -20 to 0, not '3'" },
        { "the loudness of silence", { "--loudness", "podcast", path ("silence.wav"), path ("o.wav") }, 1, "no loudness to bring to -19.0 LUFS: the ridden result is silent" },
        { "the loudness of less than a gating block", { "--loudness", "-20", path ("blip.wav"), path ("o.wav") }, 1, "no loudness to bring to -20.0 LUFS" },
        { "a lane with a typo", { "--ride-automation", path ("typo.csv"), take, path ("o.wav") }, 2, path ("typo.csv") + ", line 3: expected seconds,dB but found \"0.5,oops\"" },
        { "a lane going back in time", { "--ride-automation", path ("backwards.csv"), take, path ("o.wav") }, 2, "line 2: the times must rise from line to line" },
        { "a loudness out of reach under the ceiling", { "--loudness", "-5", "--true-peak", "-6", take, path ("o.wav") }, 1, "cannot reach -5.0 LUFS under -6.0 dBTP" },
    };

    const auto takeBefore = contents (take);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.arguments);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.err;
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
        EXPECT_FALSE (fs::exists (path ("o.wav")));
    }

    EXPECT_EQ (contents (take), takeBefore);
    EXPECT_TRUE (fs::is_directory (folder / "existing folder"));
    EXPECT_TRUE (fs::is_empty (folder / "existing folder"));
    EXPECT_FALSE (fs::exists (folder / "out"));
    EXPECT_EQ (filesInFolder(), (std::vector<std::string> { "a", "a folder.wav", "b", "backwards.csv", "blip.wav", "empty.wav", "existing folder",
                                                            "markers.aiff", "notes.wav", "plain-file", "session.flac", "silence.wav", "surround.wav", "take.wav",
                                                            "truncated.wav", "typo.csv" }));
}

TEST_F (RenderCommand, RendersABatchAndGoesOnPastAFileThatFails)
{
    const auto first = speechFile ("first.wav", 2.0);
    const auto second = speechFile ("second.wav", 2.0, 2);
    std::ofstream (path ("broken.wav")) << "RIFF nonsense";

    const auto result = run ({ "-j", "2", "--report", path ("report.json"), "-o", path ("out"), first, path ("broken.wav"), second });

    EXPECT_EQ (result.exitCode, 1) << result.err;
    EXPECT_TRUE (fs::exists (folder / "out" / "first (Tolvane).wav"));
    EXPECT_TRUE (fs::exists (folder / "out" / "second (Tolvane).wav"));
    EXPECT_FALSE (fs::exists (folder / "out" / "broken (Tolvane).wav"));
    EXPECT_NE (result.err.find ("broken.wav: could not read as audio"), std::string::npos) << result.err;

    const auto report = contents (path ("report.json"));
    EXPECT_NE (report.find ("\"spreadDb\""), std::string::npos);
    EXPECT_NE (report.find ("\"latencySamples\": 4896"), std::string::npos);
}

namespace
{
// The error of output against source over a stretch, with the output moved by lag samples, dB
// under the source.
double misalignmentDb (const std::vector<float>& source, const std::vector<float>& output, int lag)
{
    double error = 0.0, energy = 0.0;

    for (std::size_t i = 20000; i + 20000 < source.size(); ++i)
    {
        const auto difference = static_cast<double> (output[static_cast<std::size_t> (static_cast<std::ptrdiff_t> (i) + lag)]) - source[i];
        error += difference * difference;
        energy += static_cast<double> (source[i]) * source[i];
    }

    return 10.0 * std::log10 (error / energy);
}

// What a command prints on its standard output.
std::string outputOf (const std::string& command)
{
    std::string text;

    if (auto* pipe = popen (command.c_str(), "r"))
    {
        std::array<char, 512> line {};

        while (fgets (line.data(), static_cast<int> (line.size()), pipe) != nullptr)
            text += line.data();

        pclose (pipe);
    }

    return text;
}
} // namespace

// Recordings as phones, interviews and feeds bring them, encoded here by Debian's ffmpeg from a WAV:
// each renders (in Bypass) to the WAV's length, an MP4 to what its edit list records (FFmpeg's
// muxer records a few samples less), and lines up with it sample for sample. A damaged one, and
// each cut off half-way (an Ogg file then ends without its last page; a FLAC too), are refused,
// saying which it is where the file tells, and leave no output.
TEST_F (RenderCommand, ReadsCompressedRecordingsLinedUpWithTheirSource)
{
    const auto source = speechFile ("source.wav", 3.0, 2);
    const auto sourceWav = vr::test::readFloatWav (source);
    const auto sourceLength = static_cast<std::ptrdiff_t> (sourceWav.channels[0].size());

    struct Case
    {
        const char* file;
        const char* codec;
        std::ptrdiff_t mayBeShortBy;
    };

    for (const auto& c : { Case { "take.mp3", "-c:a libmp3lame -b:a 192k", 0 }, Case { "take.m4a", "-c:a aac -b:a 128k", 64 },
                           Case { "take.opus", "-c:a libopus -b:a 96k", 0 }, Case { "take.ogg", "-c:a libvorbis", 0 } })
    {
        SCOPED_TRACE (c.file);
        const auto encoded = path (c.file);
        ASSERT_EQ (std::system (("ffmpeg -loglevel error -y -i '" + source + "' " + c.codec + " '" + encoded + "'").c_str()), 0);

        const auto result = run ({ "-q", "--set", "bypass=1", encoded, path ("out.wav") });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        const auto output = vr::test::readFloatWav (path ("out.wav"));
        const auto length = static_cast<std::ptrdiff_t> (output.channels[0].size());
        EXPECT_EQ (output.sampleRate, 48000.0);
        EXPECT_LE (length, sourceLength);
        EXPECT_GE (length, sourceLength - c.mayBeShortBy);

        // Lossy codecs change the samples; shifted by any number of samples they differ more.
        const auto inPlace = misalignmentDb (sourceWav.channels[0], output.channels[0], 0);
        EXPECT_LT (inPlace, -15.0);

        for (const auto lag : { -6, -3, -2, -1, 1, 2, 3, 6 })
            EXPECT_GT (misalignmentDb (sourceWav.channels[0], output.channels[0], lag), inPlace) << "moved by " << lag;
    }

    auto damaged = contents (path ("take.mp3"));
    const auto cutOff = damaged.substr (0, damaged.size() / 2);
    std::mt19937 noise (5);
    for (std::size_t i = damaged.size() / 3; i < damaged.size() / 3 + 4000; ++i)
        damaged[i] = static_cast<char> (noise());
    std::ofstream (path ("damaged.mp3"), std::ios::binary) << damaged;
    std::ofstream (path ("cut off.mp3"), std::ios::binary) << cutOff;

    // An M4A with its index in front, as podcast tools write them for streaming.
    ASSERT_EQ (std::system (("ffmpeg -loglevel error -y -i '" + source + "' -c:a aac -movflags +faststart '" + path ("take-indexed.m4a") + "'").c_str()), 0);

    for (const auto* name : { "take.m4a", "take-indexed.m4a", "take.opus", "take.ogg" })
    {
        const auto whole = contents (path (name));
        std::ofstream (path (std::string ("cut off ") + name), std::ios::binary) << whole.substr (0, whole.size() / 2);
    }

    // Where the file says how long it should be, a cut-off copy is called so; an M4A whose index
    // was at its end has lost it, and nothing says what it was.
    struct Refusal
    {
        const char* name;
        std::string message;
    };

    for (const auto& [name, message] : { Refusal { "damaged.mp3", "the file is damaged: it does not decode to its end: " },
                                         Refusal { "cut off.mp3", "the file ends early: only 1.5 s of the 3.0 s its header gives decode: " },
                                         Refusal { "cut off take-indexed.m4a", "the file ends early: only " },
                                         Refusal { "cut off take.m4a", "could not read as audio: " },
                                         Refusal { "cut off take.opus", "the file ends early: its stream's last page is missing: " },
                                         Refusal { "cut off take.ogg", "the file ends early: its stream's last page is missing: " } })
    {
        SCOPED_TRACE (name);
        const auto result = run ({ path (name), path ("refused.wav") });
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_NE (result.err.find (message), std::string::npos) << result.err;
        EXPECT_NE (result.err.find (path (name)), std::string::npos) << result.err;
        EXPECT_FALSE (fs::exists (path ("refused.wav")));
    }

    // A FLAC cut off half-way: the framework's reader would give silence for its second half.
    ASSERT_EQ (std::system (("sox '" + source + "' -b 16 '" + path ("take.flac") + "'").c_str()), 0);
    const auto flac = contents (path ("take.flac"));
    std::ofstream (path ("cut off.flac"), std::ios::binary) << flac.substr (0, flac.size() / 2);
    const auto cutFlac = run ({ path ("cut off.flac"), path ("refused.wav") });
    EXPECT_EQ (cutFlac.exitCode, 1);
    EXPECT_NE (cutFlac.err.find ("cut off.flac is damaged or cut off"), std::string::npos) << cutFlac.err;
    EXPECT_FALSE (fs::exists (path ("refused.wav")));
    EXPECT_EQ (run ({ "-q", path ("take.flac"), path ("whole.wav") }).exitCode, 0);
}

// The formats people publish: a WAV or an MP3 take written as MP3, M4A and Opus, at 44.1 and
// 48 kHz, mono and stereo, decoded again by Debian's ffmpeg: as long as the input (Opus, always at
// 48 kHz: as long in time; M4A: as its edit list says), and the same ride as the WAV render, lined
// up with it sample for sample where the rate is kept. Into a folder an MP3 stays MP3 unless --format says otherwise.
TEST_F (RenderCommand, WritesThePublishedFormatsLinedUpWithTheWavRender)
{
    struct Take
    {
        const char* name;
        double rate;
        int channels;
        const char* encoding; // ffmpeg's, for a compressed take; empty: the WAV itself
    };

    for (const auto& take : { Take { "wav48.wav", 48000.0, 2, "" }, Take { "wav44.wav", 44100.0, 1, "" },
                              Take { "mp3-44.mp3", 44100.0, 2, "-c:a libmp3lame -b:a 192k" } })
    {
        const auto wav = speechFile (std::string (take.name) + ".source.wav", 2.0, take.channels, take.rate);
        auto input = wav;

        if (*take.encoding != '\0')
        {
            input = path (take.name);
            ASSERT_EQ (std::system (("ffmpeg -loglevel error -y -i '" + wav + "' " + take.encoding + " '" + input + "'").c_str()), 0);
        }

        ASSERT_EQ (run ({ "-q", input, path ("reference.wav") }).exitCode, 0);
        const auto reference = vr::test::readFloatWav (path ("reference.wav"));

        for (const auto* extension : { ".mp3", ".m4a", ".opus" })
        {
            SCOPED_TRACE (std::string (take.name) + " -> " + extension);
            // With a report: its before/after windows read both files, at their own rates.
            const auto output = path (std::string ("published") + extension);
            const auto result = run ({ "-q", "--report", path ("published.json"), input, output });
            ASSERT_EQ (result.exitCode, 0) << result.err;
            ASSERT_EQ (std::system (("ffmpeg -loglevel error -y -i '" + output + "' -c:a pcm_f32le '" + path ("decoded.wav") + "'").c_str()), 0);
            const auto decoded = vr::test::readFloatWav (path ("decoded.wav"));
            const auto keepsRate = std::string (extension) != ".opus" || static_cast<int> (take.rate) == 48000;
            const auto expected = static_cast<double> (reference.channels[0].size()) * decoded.sampleRate / take.rate;

            EXPECT_EQ (decoded.channels.size(), reference.channels.size());
            EXPECT_EQ (decoded.sampleRate, keepsRate ? take.rate : 48000.0);

            if (std::string (extension) == ".m4a")
            {
                // FFmpeg's decoder takes the priming off by the edit list but leaves the padding
                // of the last frame on; the edit list holds the exact length, as the reader here
                // reads it.
                EXPECT_GE (static_cast<double> (decoded.channels[0].size()), expected);
                EXPECT_LT (static_cast<double> (decoded.channels[0].size()), expected + 2048.0);
                ASSERT_EQ (run ({ "-q", "--set", "bypass=1", output, path ("bypassed.wav") }).exitCode, 0);
                EXPECT_EQ (vr::test::readFloatWav (path ("bypassed.wav")).channels[0].size(), reference.channels[0].size());
            }
            else
            {
                EXPECT_NEAR (static_cast<double> (decoded.channels[0].size()), expected, keepsRate ? 0.0 : 1.0);
            }

            if (keepsRate)
            {
                const auto inPlace = misalignmentDb (reference.channels[0], decoded.channels[0], 0);
                EXPECT_LT (inPlace, -15.0);

                for (const auto lag : { -6, -2, -1, 1, 2, 6 })
                    EXPECT_GT (misalignmentDb (reference.channels[0], decoded.channels[0], lag), inPlace) << "moved by " << lag;
            }
        }
    }

    // LAME's tag says which: "Info" on a constant bit rate, "Xing" on a variable one.
    ASSERT_EQ (run ({ "-q", path ("mp3-44.mp3"), path ("constant.mp3") }).exitCode, 0);
    ASSERT_EQ (run ({ "-q", "--vbr", "2", path ("mp3-44.mp3"), path ("variable.mp3") }).exitCode, 0);
    EXPECT_NE (contents (path ("constant.mp3")).find ("Info"), std::string::npos);
    EXPECT_EQ (contents (path ("constant.mp3")).find ("Xing"), std::string::npos);
    EXPECT_NE (contents (path ("variable.mp3")).find ("Xing"), std::string::npos);
    ASSERT_EQ (run ({ "-q", "--set", "bypass=1", path ("variable.mp3"), path ("variable.wav") }).exitCode, 0);
    EXPECT_EQ (vr::test::readFloatWav (path ("variable.wav")).channels[0].size(), static_cast<std::size_t> (2.0 * 44100.0));

    ASSERT_EQ (run ({ "-q", "-o", path ("folder"), path ("mp3-44.mp3") }).exitCode, 0);
    EXPECT_TRUE (fs::exists (path ("folder/mp3-44 (Tolvane).mp3")));
    ASSERT_EQ (run ({ "-q", "-o", path ("folder"), "--format", "opus", "--bitrate", "64", path ("mp3-44.mp3") }).exitCode, 0);
    EXPECT_TRUE (fs::exists (path ("folder/mp3-44 (Tolvane).opus")));
}

// A recording's tags, cover art and chapters go with it into the formats people publish, chapter
// times to the millisecond they were given in (the output is lined up with the input): MP3 to MP3,
// MP3 to M4A, M4A to MP3, each read back by Debian's ffprobe. Opus holds no cover here, a FLAC no
// chapters, and a WAV only the tags, which the summary says; --no-metadata carries nothing.
TEST_F (RenderCommand, CarriesTagsCoverAndChaptersIntoThePublishedFile)
{
    const auto wav = speechFile ("take.wav", 8.0, 2);
    std::ofstream (path ("meta.txt")) << ";FFMETADATA1\ntitle=Episode 12\nartist=Kestrow Podcast\n"
                                         "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=3251\ntitle=Intro\n"
                                         "[CHAPTER]\nTIMEBASE=1/1000\nSTART=3251\nEND=7900\ntitle=Interview\n";
    ASSERT_EQ (std::system (("ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=32x32 -frames:v 1 '" + path ("cover.png") + "'").c_str()), 0);
    const auto tagged = [&] (const std::string& name, const std::string& codec) {
        return std::system (("ffmpeg -loglevel error -y -i '" + wav + "' -i '" + path ("cover.png") + "' -i '" + path ("meta.txt")
                             + "' -map 0:a -map 1 -map_metadata 2 -map_chapters 2 " + codec + " -c:v png -disposition:v attached_pic '"
                             + path (name) + "'")
                                .c_str());
    };
    ASSERT_EQ (tagged ("tagged.mp3", "-c:a libmp3lame"), 0);
    ASSERT_EQ (tagged ("tagged.m4a", "-c:a aac"), 0);

    const auto probe = [] (const std::string& file) {
        return outputOf ("ffprobe -v error -show_chapters -show_entries format_tags:stream=codec_name -of compact '" + file + "'");
    };

    for (const auto& [from, to] : { std::pair { "tagged.mp3", "out.mp3" }, std::pair { "tagged.mp3", "out.m4a" }, std::pair { "tagged.m4a", "out.mp3" } })
    {
        SCOPED_TRACE (std::string (from) + " -> " + to);
        ASSERT_EQ (run ({ "-q", path (from), path (to) }).exitCode, 0);
        const auto read = probe (path (to));
        EXPECT_NE (read.find ("tag:title=Episode 12"), std::string::npos) << read;
        EXPECT_NE (read.find ("tag:artist=Kestrow Podcast"), std::string::npos) << read;
        EXPECT_NE (read.find ("codec_name=png"), std::string::npos) << read;
        EXPECT_NE (read.find ("start_time=3.251000|end=7900|end_time=7.900000|tag:title=Interview"), std::string::npos) << read;
        EXPECT_NE (read.find ("start_time=0.000000|end=3251|end_time=3.251000|tag:title=Intro"), std::string::npos) << read;
    }

    // The M4A's container plumbing stays behind: out.mp3 is the last pair's, from tagged.m4a.
    const auto fromM4a = outputOf ("ffprobe -v error -show_entries format_tags:stream_tags -of compact '" + path ("out.mp3") + "'");

    for (const auto* plumbing : { "major_brand", "minor_version", "compatible_brands", "vendor_id", "handler_name", "language=und" })
        EXPECT_EQ (fromM4a.find (plumbing), std::string::npos) << plumbing << " in " << fromM4a;

    // An ID3v2.3 tag stays 2.3 (players in cars read no other); a 2.4 one stays 2.4.
    ASSERT_EQ (std::system (("ffmpeg -loglevel error -y -i '" + path ("tagged.mp3") + "' -map 0 -c copy -id3v2_version 3 '" + path ("v23.mp3") + "'").c_str()), 0);
    ASSERT_EQ (contents (path ("v23.mp3")).substr (0, 4), std::string ("ID3\x03"));
    ASSERT_EQ (run ({ "-q", path ("v23.mp3"), path ("out23.mp3") }).exitCode, 0);
    EXPECT_EQ (contents (path ("out23.mp3")).substr (0, 4), std::string ("ID3\x03"));
    EXPECT_NE (probe (path ("out23.mp3")).find ("tag:title=Episode 12"), std::string::npos);
    ASSERT_EQ (run ({ "-q", path ("tagged.mp3"), path ("out24.mp3") }).exitCode, 0);
    EXPECT_EQ (contents (path ("out24.mp3")).substr (0, 4), std::string ("ID3\x04"));

    const auto opus = run ({ path ("tagged.mp3"), path ("out.opus") });
    ASSERT_EQ (opus.exitCode, 0) << opus.err;
    EXPECT_NE (opus.err.find ("left out: the cover art"), std::string::npos) << opus.err;
    EXPECT_NE (probe (path ("out.opus")).find ("start_time=3.251000"), std::string::npos);

    // A WAV keeps the tags in its LIST INFO chunk, a FLAC as Vorbis comments with the cover as a
    // picture block; neither has a place for the chapters, nor a WAV for the cover. With
    // --no-metadata, none of it.
    struct Plain
    {
        const char* output;
        const char* leftOut;
        bool cover;
    };

    for (const auto& c : { Plain { "out.wav", "left out: the cover art, the chapters (a WAV output carries only the tags)", false },
                           Plain { "out.flac", "left out: the chapters (a FLAC file holds none)", true } })
    {
        SCOPED_TRACE (c.output);
        const auto result = run ({ path ("tagged.m4a"), path (c.output) });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_NE (result.err.find (c.leftOut), std::string::npos) << result.err;
        const auto tags = probe (path (c.output));
        EXPECT_NE (tags.find ("tag:title=Episode 12"), std::string::npos) << tags;
        EXPECT_NE (tags.find ("tag:artist=Kestrow Podcast"), std::string::npos) << tags;
        EXPECT_EQ (tags.find ("codec_name=png") != std::string::npos, c.cover) << tags;

        const auto bare = path (std::string ("bare-") + c.output);
        ASSERT_EQ (run ({ "-q", "--no-metadata", path ("tagged.m4a"), bare }).exitCode, 0);
        const auto bareTags = probe (bare);
        EXPECT_EQ (bareTags.find ("Episode 12"), std::string::npos) << bareTags;
        EXPECT_EQ (bareTags.find ("codec_name=png"), std::string::npos) << bareTags;
    }

    // The tagged FLAC's audio is the untagged one's, frame for frame.
    const auto decoded = [] (const std::string& file) { return outputOf ("ffmpeg -v error -i '" + file + "' -map 0:a -f s32le - | md5sum"); };
    EXPECT_EQ (decoded (path ("out.flac")), decoded (path ("bare-out.flac")));

    ASSERT_EQ (run ({ "-q", "--no-metadata", path ("tagged.mp3"), path ("bare.mp3") }).exitCode, 0);
    const auto bare = probe (path ("bare.mp3"));
    EXPECT_EQ (bare.find ("Episode 12"), std::string::npos) << bare;
    EXPECT_EQ (bare.find ("chapter"), std::string::npos) << bare;
    EXPECT_EQ (bare.find ("codec_name=png"), std::string::npos) << bare;
}

// An output named .flac is FLAC: 16 bits from a 16-bit input, else 24; the same ride as the WAV
// render of the same input, to the last bit where the depth is the same. Into a folder, the
// input's format is kept where it can be written.
TEST_F (RenderCommand, WritesFlacWhenTheOutputIsNamedSo)
{
    const auto floatTake = speechFile ("float.wav", 2.0, 2);
    ASSERT_EQ (std::system (("sox '" + floatTake + "' -b 16 '" + path ("sixteen.wav") + "'").c_str()), 0);

    const auto bitsOf = [] (const std::string& file) { return std::atoi (outputOf ("soxi -b '" + file + "'").c_str()); };
    const auto asFloat = [this] (const std::string& file, const std::string& name) {
        EXPECT_EQ (std::system (("sox '" + file + "' -e floating-point -b 32 '" + path (name) + "'").c_str()), 0);
        return vr::test::readFloatWav (path (name)).channels;
    };

    struct Case
    {
        std::string input;
        int flacBits;
        float largestDifference;
    };

    for (const auto& c : { Case { path ("sixteen.wav"), 16, 0.0f }, Case { floatTake, 24, 1.0f / 4194304.0f } })
    {
        SCOPED_TRACE (c.input);
        ASSERT_EQ (run ({ "-q", c.input, path ("out.wav") }).exitCode, 0);
        const auto result = run ({ "-q", c.input, path ("out.flac") });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_EQ (bitsOf (path ("out.flac")), c.flacBits);

        const auto wav = asFloat (path ("out.wav"), "wav-as-float.wav");
        const auto flac = asFloat (path ("out.flac"), "flac-as-float.wav");
        ASSERT_EQ (flac.size(), wav.size());

        for (std::size_t ch = 0; ch < wav.size(); ++ch)
        {
            ASSERT_EQ (flac[ch].size(), wav[ch].size());
            float largest = 0.0f;
            for (std::size_t i = 0; i < wav[ch].size(); ++i)
                largest = std::max (largest, std::abs (flac[ch][i] - wav[ch][i]));
            EXPECT_LE (largest, c.largestDifference) << "channel " << ch;
        }
    }

    // Into a folder a FLAC recording stays FLAC and the rest become WAV, unless --format says.
    ASSERT_EQ (std::system (("sox '" + path ("sixteen.wav") + "' '" + path ("sixteen.flac") + "'").c_str()), 0);
    ASSERT_EQ (run ({ "-q", "-o", path ("kept"), path ("sixteen.flac"), floatTake }).exitCode, 0);
    EXPECT_TRUE (fs::exists (folder / "kept" / "sixteen (Tolvane).flac"));
    EXPECT_TRUE (fs::exists (folder / "kept" / "float (Tolvane).wav"));
    ASSERT_EQ (run ({ "-q", "-o", path ("as wav"), "--format", "WAV", path ("sixteen.flac") }).exitCode, 0);
    EXPECT_TRUE (fs::exists (folder / "as wav" / "sixteen (Tolvane).wav"));
}

// The jobs of a batch start together and all make the output folder: the ones whose mkdir finds it
// made a moment before must go on. A race, so many short files, several times over.
TEST_F (RenderCommand, JobsStartingTogetherShareTheOutputFolderTheyAllMake)
{
    std::vector<std::string> inputs;

    for (int i = 0; i < 16; ++i)
        inputs.push_back (speechFile ("take " + std::to_string (i) + ".wav", 0.2));

    for (int round = 0; round < 8; ++round)
    {
        const auto out = folder / ("round " + std::to_string (round)) / "deeper";
        std::vector<std::string> arguments { "-q", "-j", "8", "-o", out.string() };
        arguments.insert (arguments.end(), inputs.begin(), inputs.end());
        const auto result = run (arguments);

        ASSERT_EQ (result.exitCode, 0) << "round " << round << ": " << result.err;
        EXPECT_EQ (std::distance (fs::directory_iterator (out), fs::directory_iterator()), 16);
    }
}

TEST_F (RenderCommand, AFullDiskLeavesNoPartialFileAndTheOlderOutputUntouched)
{
    const auto take = speechFile ("take.wav", 4.0);

    struct Case
    {
        std::vector<std::string> options;
        std::string message;
    };

    // With a loudness target the disk fills while the ride is kept for the search, before the output.
    const Case cases[] = { { {}, "failed while writing" },
                           { { "--loudness", "podcast" }, "could not write the ride kept for the loudness search" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        std::ofstream (path ("take (ridden).wav")) << "an older render";

        // About a quarter of the output fits before the file size limit stops the writes.
        auto arguments = c.options;
        arguments.insert (arguments.end(), { take, path ("take (ridden).wav") });
        const auto result = run (arguments, 200000);

        EXPECT_EQ (result.exitCode, 1) << result.err;
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
        EXPECT_EQ (contents (path ("take (ridden).wav")), "an older render");
        EXPECT_EQ (filesInFolder(), (std::vector<std::string> { "take (ridden).wav", "take.wav" }));
    }
}

// The unfinished file is hidden and named so that no glob for its format takes it for a finished
// one; stopped, the render removes it.
TEST_F (RenderCommand, CtrlCOrTerminateRemovesTheUnfinishedFileAndKeepsTheOlderOne)
{
    const auto take = speechFile ("take.wav", 360.0);

    for (const auto& [signal, output] : { std::pair { SIGINT, std::string ("out.wav") }, std::pair { SIGTERM, std::string ("out.mp3") } })
    {
        SCOPED_TRACE (output);
        std::ofstream (path (output)) << "an older render";

        const auto log = folder / "stderr.txt";
        const auto pid = start ({ "--set", "bloom=100", "--set", "grid=100", take, path (output) }, log);

        // Interrupt once the render has started writing its temporary file.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

        while (filesInFolder().size() < 4 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        ASSERT_EQ (filesInFolder().size(), 4u) << "the render never started";
        const auto unfinished = filesInFolder().front();
        EXPECT_EQ (unfinished.rfind ("." + output + ".partial-", 0), 0u) << unfinished;

        const auto sent = std::chrono::steady_clock::now();
        kill (pid, signal);

        EXPECT_EQ (waitFor (pid), 130) << contents (log);
        EXPECT_LT (std::chrono::steady_clock::now() - sent, std::chrono::seconds (1));
        fs::remove (log);
        EXPECT_EQ (contents (path (output)), "an older render");
        EXPECT_EQ (filesInFolder(), (std::vector<std::string> { output, "take.wav" }));
        fs::remove (path (output));
    }
}

// On a terminal the progress is one bar that only moves forward, though a delivery's passes run two
// at a time and some again; into a log (standard error not a terminal) there is no bar at all,
// only the summary.
TEST_F (RenderCommand, ShowsOneBarThatOnlyMovesForwardAndNoneInALog)
{
    const auto take = speechFile ("take.wav", 180.0);
    const auto command = std::string (TOLVANE_RENDER_PROGRAM) + " --loudness podcast --max-lra 6 --report " + path ("r.json") + " " + take + " "
                         + path ("out.mp3");
    const auto terminal = outputOf ("script -qfec '" + command + "' /dev/null");

    std::vector<int> shown;
    std::istringstream redraws (terminal);

    for (std::string redraw; std::getline (redraws, redraw, '\r');)
        if (const auto bar = redraw.find ("] "); bar != std::string::npos && redraw.rfind ("[", 0) == 0)
            shown.push_back (std::atoi (redraw.c_str() + bar + 2));

    ASSERT_GE (shown.size(), 10u) << terminal;
    EXPECT_TRUE (std::is_sorted (shown.begin(), shown.end())) << terminal;
    EXPECT_GE (shown.back(), 95) << terminal;

    const auto log = run ({ "--loudness", "podcast", "--max-lra", "6", take, path ("logged.mp3") });
    ASSERT_EQ (log.exitCode, 0) << log.err;
    EXPECT_EQ (log.err.find ('\r'), std::string::npos) << log.err;
    EXPECT_EQ (log.err.rfind ("take.wav -> logged.mp3: ", 0), 0u) << log.err;
}

// FFmpeg's libraries, and the hundred-odd behind them, are loaded when a compressed file is met:
// a WAV rendered, delivered and reported without them, an MP3 read or written with them (the
// dynamic loader's own account of the files it opens).
TEST_F (RenderCommand, LoadsFfmpegOnlyWhereACompressedFileIsMet)
{
    const auto take = speechFile ("take.wav", 3.0);
    const auto loaded = [] (const std::string& arguments) {
        const auto opened = outputOf ("LD_DEBUG=files " + std::string (TOLVANE_RENDER_PROGRAM) + " -q " + arguments + " 2>&1");
        return opened.find ("file=libavformat.so") != std::string::npos;
    };

    EXPECT_FALSE (loaded ("--version"));
    EXPECT_FALSE (loaded ("--loudness podcast --report " + path ("r.json") + " --plot " + path ("p.svg") + " " + take + " " + path ("out.wav")));
    EXPECT_TRUE (loaded (take + " " + path ("out.mp3")));
    EXPECT_TRUE (loaded (path ("out.mp3") + " " + path ("back.wav")));
    EXPECT_TRUE (fs::exists (path ("back.wav")));
}

TEST_F (RenderCommand, WritesEveryFileAskedForIntoFoldersItCreates)
{
    const auto first = speechFile ("first.wav", 2.0);
    const auto second = speechFile ("second.wav", 2.0, 2);

    const auto result = run ({ "--report", path ("reports/r.json"), "--plot", path ("plots/ride.svg"), "--save-state",
                               path ("states/s.bin"), "-o", path ("out"), first, second });

    ASSERT_EQ (result.exitCode, 0) << result.err;

    for (const auto* name : { "reports/r.json", "plots/ride-first.svg", "plots/ride-second.svg", "states/s.bin",
                              "out/first (Tolvane).wav", "out/second (Tolvane).wav" })
        EXPECT_GT (fs::file_size (folder / name), 0u) << name;

    EXPECT_NE (result.err.find ("saved the settings used for first.wav to " + path ("states/s.bin")), std::string::npos) << result.err;
}

// Every file the run would write is checked before the first sample is read: one that cannot be
// written is refused at once, and nothing is rendered.
TEST_F (RenderCommand, AFileItCannotWriteIsRefusedBeforeAnythingIsRendered)
{
    const auto take = speechFile ("take.wav", 2.0);
    std::ofstream (path ("plain-file")) << "x";

    for (const auto* option : { "--report", "--plot", "--save-state", "--write-ride" })
    {
        SCOPED_TRACE (option);
        const auto result = run ({ option, path ("plain-file/side-file"), take, path ("o.wav") });

        EXPECT_EQ (result.exitCode, 2) << result.err;
        EXPECT_NE (result.err.find ("cannot be written to " + path ("plain-file/side-file") + ": " + path ("plain-file") + " is a file, not a folder"),
                   std::string::npos)
            << result.err;
    }

    EXPECT_EQ (filesInFolder(), (std::vector<std::string> { "plain-file", "take.wav" }));
}

TEST_F (RenderCommand, KeepsA32BitIntegerDepthAsSoxReadsIt)
{
    const auto in = path ("take.wav");
    ASSERT_EQ (std::system (("sox -n -r 44100 -c 2 -b 32 -e signed-integer '" + in + "' synth 1 pinknoise vol 0.3").c_str()), 0);

    const auto result = run ({ in, path ("o.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto soxi = [] (const std::string& flag, const std::string& file) { return outputOf ("soxi " + flag + " '" + file + "'"); };

    EXPECT_EQ (soxi ("-b", path ("o.wav")), "32\n");
    EXPECT_EQ (soxi ("-e", path ("o.wav")), "Signed Integer PCM\n");
    EXPECT_EQ (soxi ("-s", path ("o.wav")), soxi ("-s", in));
    EXPECT_EQ (soxi ("-r", path ("o.wav")), "44100\n");
}

TEST_F (RenderCommand, WarnsEvenWhenQuietThatASidechainDoesNothingWithoutMusicSensitivity)
{
    const auto take = speechFile ("take.wav", 1.0);
    const auto music = speechFile ("music.wav", 1.0, 2);

    const auto idle = run ({ "--quiet", "--sidechain", music, take, path ("o.wav") });
    EXPECT_EQ (idle.exitCode, 0) << idle.err;
    EXPECT_NE (idle.err.find ("warning: --sidechain has no effect while musicSensitivity is 0: add --set musicSensitivity=0.5"),
               std::string::npos)
        << idle.err;

    const auto acting = run ({ "--quiet", "--sidechain", music, "--set", "musicSensitivity=0.5", take, path ("o.wav") });
    EXPECT_EQ (acting.exitCode, 0) << acting.err;
    EXPECT_EQ (acting.err, "");
}

TEST_F (RenderCommand, RidesWhateverTheSavedStateSaysUnlessSetAsksOtherwise)
{
    const auto take = speechFile ("take.wav", 2.0);

    const auto asked = run ({ "--set", "bypass=1", "--set", "mode=Read", "--save-state", path ("s.bin"), "--report", path ("asked.json"),
                              take, path ("asked.wav") });
    ASSERT_EQ (asked.exitCode, 0) << asked.err;
    EXPECT_NE (contents (path ("asked.json")).find ("\"bypass\": 1.0"), std::string::npos);

    const auto restored = run ({ "--state", path ("s.bin"), "--report", path ("restored.json"), take, path ("restored.wav") });
    ASSERT_EQ (restored.exitCode, 0) << restored.err;
    EXPECT_NE (restored.err.find ("the saved state has Bypass on; the render rides anyway"), std::string::npos) << restored.err;
    EXPECT_NE (restored.err.find ("the saved state is in Read mode; the render computes the ride anyway"), std::string::npos) << restored.err;

    const auto report = contents (path ("restored.json"));
    EXPECT_NE (report.find ("\"bypass\": 0.0"), std::string::npos) << report;
    EXPECT_NE (report.find ("\"mode\": 0.0"), std::string::npos) << report;
    EXPECT_NE (contents (path ("restored.wav")), contents (path ("asked.wav")));
}

TEST_F (RenderCommand, LearnsTheTargetAndWritesThePlotAndTheState)
{
    const auto take = speechFile ("take.wav", 12.0);
    const auto result = run ({ "--learn", "--preset", "podcast & voice-over", "--set", "bloom=20", "--plot", path ("ride.svg"),
                               "--report", path ("report.json"), "--save-state", path ("state.bin"), take, path ("out.wav") });

    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto report = contents (path ("report.json"));
    EXPECT_NE (report.find ("\"preset\": \"Podcast & Voice-over\""), std::string::npos) << report;
    EXPECT_EQ (report.find ("\"learnedTargetDb\": null"), std::string::npos) << report;
    EXPECT_NE (report.find ("\"bloom\": 20.0"), std::string::npos) << report;

    const auto svg = contents (path ("ride.svg"));
    EXPECT_EQ (svg.rfind ("<svg", 0), 0u);
    EXPECT_NE (svg.find ("#B0632B"), std::string::npos);                                         // the gain line
    EXPECT_NE (svg.find ("stroke=\"#191713\" stroke-width=\"1\" points=\""), std::string::npos); // the output level

    // The saved state starts another render from the same settings.
    const auto again = run ({ "--state", path ("state.bin"), "--report", path ("again.json"), take, path ("again.wav") });
    ASSERT_EQ (again.exitCode, 0) << again.err;
    EXPECT_NE (contents (path ("again.json")).find ("\"bloom\": 20.0"), std::string::npos);
}

namespace
{
// The gain between two renders of one input, dB, in 10 ms windows where the input is above -50 dBFS.
std::vector<double> gainDifferencesDb (const vr::test::FloatWav& input, const vr::test::FloatWav& a, const vr::test::FloatWav& b)
{
    const auto window = static_cast<std::size_t> (input.sampleRate / 100.0);
    std::vector<double> differences;

    for (std::size_t start = 0; start + window <= input.channels[0].size(); start += window)
    {
        double in = 0.0, ea = 0.0, eb = 0.0;

        for (std::size_t ch = 0; ch < input.channels.size(); ++ch)
            for (auto i = start; i < start + window; ++i)
            {
                in += input.channels[ch][i] * input.channels[ch][i];
                ea += a.channels[ch][i] * a.channels[ch][i];
                eb += b.channels[ch][i] * b.channels[ch][i];
            }

        if (10.0 * std::log10 (in / static_cast<double> (window * input.channels.size()) + 1.0e-30) > -50.0)
            differences.push_back (10.0 * std::log10 ((ea + 1.0e-30) / (eb + 1.0e-30)));
    }

    return differences;
}
} // namespace

TEST_F (RenderCommand, ReadPlaysTheWrittenRideBackAsItWasRidden)
{
    // The ride written at full resolution, played back as a lane in Read mode, gives the ridden
    // file again: no second smoothing, no delay.
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const auto take = speechFile ("take.wav", 8.0, 2, rate);
        const auto ride = run ({ "--write-ride", path ("ride.csv"), take, path ("ridden.wav") });
        ASSERT_EQ (ride.exitCode, 0) << ride.err;
        // The lane lies beside the recording: its first point at 0 or just before.
        const auto csv = contents (path ("ride.csv"));
        ASSERT_EQ (csv.rfind ("seconds,gainDb\n", 0), 0u);
        const auto firstSeconds = std::stod (csv.substr (csv.find ('\n') + 1));
        EXPECT_LE (firstSeconds, 0.0);
        EXPECT_GT (firstSeconds, -32.0 / rate);

        const auto read = run ({ "--ride-automation", path ("ride.csv"), "--report", path ("read.json"), take, path ("read.wav") });
        ASSERT_EQ (read.exitCode, 0) << read.err;
        EXPECT_NE (contents (path ("read.json")).find ("\"mode\": 1.0"), std::string::npos);

        const auto differences = gainDifferencesDb (vr::test::readFloatWav (take), vr::test::readFloatWav (path ("read.wav")),
                                                    vr::test::readFloatWav (path ("ridden.wav")));
        ASSERT_GT (differences.size(), 400u);

        for (const auto d : differences)
            ASSERT_LE (std::abs (d), 0.1);
    }
}

TEST_F (RenderCommand, ReadFollowsAHandDrawnLaneWithStepsAndStaysUnderTheCeiling)
{
    // Read skips the headroom limit, so +12 dB on a tone at -10 dBFS leans on the limiter, which holds.
    const auto take = path ("take.wav");
    vr::test::writeFloatWav (take, { vr::test::sine (300.0, std::pow (10.0, -10.0 / 20.0), 48000.0, 3 * 48000) }, 48000.0);
    std::ofstream (path ("steps.csv")) << "0,0\n1,0\n1.001,12\n2,12\n2.001,-12\n";

    const auto read = run ({ "--ride-automation", path ("steps.csv"), "--set", "ceiling=-1", take, path ("read.wav") });
    ASSERT_EQ (read.exitCode, 0) << read.err;

    const auto input = vr::test::readFloatWav (take);
    const auto output = vr::test::readFloatWav (path ("read.wav"));
    float peak = 0.0f;

    for (const auto& channel : output.channels)
        for (const auto x : channel)
            peak = std::max (peak, std::abs (x));

    EXPECT_LE (20.0 * std::log10 (peak), -1.0 + 1.0e-4);

    // Half a second into each step the output follows the lane, which lies on the input's timeline.
    const auto gainAt = [&] (double seconds) {
        const auto from = static_cast<std::size_t> (seconds * input.sampleRate);
        double in = 0.0, out = 0.0;

        for (auto i = from; i < from + 4800; ++i)
        {
            in += input.channels[0][i] * input.channels[0][i];
            out += output.channels[0][i] * output.channels[0][i];
        }

        return 10.0 * std::log10 (out / in);
    };

    EXPECT_NEAR (gainAt (0.5), 0.0, 0.1);
    EXPECT_NEAR (gainAt (2.5), -12.0, 0.1);
    EXPECT_NEAR (gainAt (1.5), 9.0, 0.2); // +12 dB, of which the limiter takes what passes -1 dBFS
}

TEST_F (RenderCommand, DeliversToALoudnessTargetUnderTheTruePeakCeilingAtEveryRate)
{
    struct Case
    {
        double rate;
        int channels;
        std::vector<std::string> options;
        double targetLufs, ceilingDbtp;
        bool clicks; // loud transients that only the limiter can keep under the ceiling
    };

    const Case cases[] = {
        { 44100.0, 1, { "--loudness", "podcast" }, -19.0, -1.0, false }, // mono: heard as -16 on two speakers
        { 48000.0, 2, { "--loudness", "broadcast" }, -23.0, -1.0, false },
        { 96000.0, 2, { "--loudness", "-14", "--true-peak", "-2" }, -14.0, -2.0, false },
        { 48000.0, 1, { "--loudness", "streaming" }, -14.0, -1.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (static_cast<int> (c.rate)) + " Hz, " + c.options[1]);
        const auto take = speechFile ("take.wav", 8.0, c.channels, c.rate);

        if (c.clicks)
        {
            auto wav = vr::test::readFloatWav (take);

            for (auto& channel : wav.channels)
                for (std::size_t i = static_cast<std::size_t> (c.rate / 3); i < channel.size(); i += static_cast<std::size_t> (c.rate / 2))
                    channel[i] = channel[i + 1] = 0.95f;

            vr::test::writeFloatWav (take, wav.channels, c.rate);
        }

        auto arguments = c.options;
        arguments.insert (arguments.end(), { "--report", path ("report.json"), take, path ("delivered.wav") });
        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto delivered = measureWithLibebur128 (vr::test::readFloatWav (path ("delivered.wav")));
        EXPECT_NEAR (delivered.integratedLufs, c.targetLufs, 0.1);
        EXPECT_LE (delivered.truePeakDbtp, c.ceilingDbtp);

        const auto report = contents (path ("report.json"));
        EXPECT_NE (report.find ("\"integratedLufs\": "), std::string::npos);
        EXPECT_NE (report.find ("\"loudnessRangeLu\": "), std::string::npos);

        if (c.clicks)
        {
            EXPECT_EQ (report.find ("\"limiterSeconds\": 0.0,"), std::string::npos) << "the limiter never worked";
        }

        // The ride kept for the search is gone with the render.
        EXPECT_EQ (filesInFolder(), (std::vector<std::string> { "delivered.wav", "report.json", "take.wav" }));
    }
}

// A delivery to a lossy format keeps its promise as listeners decode the file: MP3, M4A and Opus at
// -16 LUFS and at -23, under -1 dBTP, decoded by Debian's ffmpeg and measured: within 0.2 LU and
// under the ceiling. A trial of the encoder on the take's loudest stretches aims the first encode,
// so one encode does; a take too short for a trial is mended by a second encode. The report says
// how many it took, beside the figures as published.
TEST_F (RenderCommand, LossyDeliveryMeetsItsTargetAsPublished)
{
    struct Case
    {
        double seconds;
        const char* extension;
        const char* kbps;
        double targetLufs;
        bool firstEncodeLands;
    };

    const Case cases[] = {
        { 8.0, ".mp3", "192", -16.0, true },
        { 8.0, ".mp3", "192", -23.0, true },
        { 8.0, ".m4a", "128", -16.0, true },
        { 8.0, ".m4a", "64", -23.0, true },
        { 8.0, ".opus", "64", -16.0, true },
        { 8.0, ".opus", "96", -23.0, true },
        { 1.4, ".mp3", "128", -16.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.seconds) + " s " + c.extension + " " + c.kbps + " kbit/s at " + std::to_string (c.targetLufs));
        const auto take = speechFile ("take.wav", c.seconds, 2);
        const auto output = path (std::string ("published") + c.extension);
        const auto result = run ({ "--loudness", std::to_string (c.targetLufs), "--bitrate", c.kbps, "--report", path ("report.json"), take, output });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        ASSERT_EQ (std::system (("ffmpeg -loglevel error -y -i '" + output + "' -c:a pcm_f32le '" + path ("decoded.wav") + "'").c_str()), 0);

        const auto published = measureWithLibebur128 (vr::test::readFloatWav (path ("decoded.wav")));
        EXPECT_NEAR (published.integratedLufs, c.targetLufs, 0.2);
        EXPECT_LE (published.truePeakDbtp, -1.0);

        const auto report = contents (path ("report.json"));
        const auto encodes = report.find ("\"encodes\": ");
        ASSERT_NE (encodes, std::string::npos) << report;
        EXPECT_EQ (std::atoi (report.c_str() + encodes + 11) == 1, c.firstEncodeLands) << report;
    }
}

// The audiobook stores' rules, as they measure them, on the MP3 they take: 44.1 kHz, 192 kbit/s
// constant, the RMS of the whole file at -20 dB (between -23 and -18), every sample under -3 dBFS;
// decoded by Debian's ffmpeg. The noise floor is reported, and called out when a hiss under the
// words leaves it above -60 dB. Into a folder an audiobook becomes MP3.
TEST_F (RenderCommand, AudiobookDeliveryFollowsTheStoresRules)
{
    for (const auto hissDb : { -90.0, -50.0 })
    {
        SCOPED_TRACE ("hiss at " + std::to_string (hissDb) + " dB");
        const auto take = speechFile ("take.wav", 8.0, 2);
        auto wav = vr::test::readFloatWav (take);
        std::mt19937 noise (11);
        std::normal_distribution<float> hiss (0.0f, static_cast<float> (std::pow (10.0, hissDb / 20.0)));

        // Pauses between the phrases, where only the hiss is left.
        for (auto& channel : wav.channels)
            for (std::size_t i = 0; i < channel.size(); ++i)
            {
                const auto seconds = static_cast<double> (i) / wav.sampleRate;
                channel[i] = (seconds > 3.0 && seconds < 4.0) || seconds > 6.5 ? 0.0f : channel[i];
                channel[i] += hiss (noise);
            }

        vr::test::writeFloatWav (take, wav.channels, wav.sampleRate);
        const auto result = run ({ "--loudness", "audiobook", "--report", path ("report.json"), take, path ("book.mp3") });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        ASSERT_EQ (std::system (("ffmpeg -loglevel error -y -i '" + path ("book.mp3") + "' -c:a pcm_f32le '" + path ("book.wav") + "'").c_str()), 0);

        const auto book = vr::test::readFloatWav (path ("book.wav"));
        EXPECT_EQ (book.sampleRate, 44100.0);
        auto energy = 0.0, peak = 0.0;
        auto count = 0.0;

        for (const auto& channel : book.channels)
            for (const auto x : channel)
            {
                energy += static_cast<double> (x) * x;
                peak = std::max (peak, static_cast<double> (std::abs (x)));
                count += 1.0;
            }

        EXPECT_NEAR (10.0 * std::log10 (energy / count), -20.0, 0.2);
        EXPECT_LE (20.0 * std::log10 (peak), -3.0);

        const auto report = contents (path ("report.json"));
        EXPECT_NE (report.find ("\"noiseFloorDb\": "), std::string::npos) << report;
        EXPECT_EQ (result.err.find ("above the stores' -60 dB") != std::string::npos, hissDb > -60.0) << result.err;
    }

    EXPECT_EQ (std::atoi (outputOf ("ffprobe -v error -show_entries stream=bit_rate -of csv=p=0 '" + path ("book.mp3") + "'").c_str()), 192000);

    ASSERT_EQ (run ({ "-q", "--loudness", "audiobook", "-o", path ("books"), path ("take.wav") }).exitCode, 0);
    EXPECT_TRUE (fs::exists (path ("books/take (Tolvane).mp3")));
}

namespace
{
// Six seconds loud (times loudGain), one of silence, six 24 dB down, one of silence, and again.
vr::test::FloatWav phrasesApart (vr::test::FloatWav wav, float loudGain)
{
    for (auto& channel : wav.channels)
        for (std::size_t i = 0; i < channel.size(); ++i)
        {
            const auto second = static_cast<int> (static_cast<double> (i) / wav.sampleRate) % 14;
            channel[i] *= second == 6 || second == 13 ? 0.0f : second > 6 ? 0.063f
                                                                          : loudGain;
        }

    return wav;
}
} // namespace

// Speech with phrases 24 dB apart and pauses between them, delivered within a loudness range: the
// ride chosen for it meets the target, the ceiling, the range asked for (libebur128 on the file)
// and the limiters' budget; it is in the report and in the saved state, which renders the same file
// again. Without a range asked for, the ride chosen levels at least as well as the defaults. A
// range out of reach within the budget is refused with the lowest reachable, and nothing is
// written; a ride the user set is checked, not changed.
TEST_F (RenderCommand, ChoosesTheRideForALoudnessRange)
{
    struct Case
    {
        int channels;
        double rate;
        double targetLufs;
        const char* maxLra;
    };

    for (const auto& c : { Case { 2, 48000.0, -16.0, "14" }, Case { 1, 44100.0, -16.0, "14" }, Case { 1, 96000.0, -23.0, "14" } })
    {
        SCOPED_TRACE (std::to_string (c.channels) + " channels at " + std::to_string (c.rate) + ", " + std::to_string (c.targetLufs));
        const auto wav = phrasesApart (vr::test::readFloatWav (speechFile ("take.wav", 40.0, c.channels, c.rate)), 1.0f);
        vr::test::writeFloatWav (path ("take.wav"), wav.channels, c.rate);
        const auto target = std::to_string (c.targetLufs);
        const auto delivered = run ({ "--loudness", target, "--max-lra", c.maxLra, "--report", path ("report.json"), "--save-state",
                                      path ("chosen.state"), path ("take.wav"), path ("delivered.wav") });
        ASSERT_EQ (delivered.exitCode, 0) << delivered.err << contents (path ("report.json"));
        EXPECT_NE (delivered.err.find ("ride chosen for the delivery"), std::string::npos) << delivered.err;

        const auto measured = measureWithLibebur128 (vr::test::readFloatWav (path ("delivered.wav")));
        EXPECT_NEAR (measured.integratedLufs, c.targetLufs, 0.1);
        EXPECT_LE (measured.truePeakDbtp, -1.0);
        EXPECT_LE (measured.loudnessRangeLu, std::atof (c.maxLra));

        const auto report = contents (path ("report.json"));
        const auto deepest = report.find ("\"limiterDeepestDb\": ");
        ASSERT_NE (deepest, std::string::npos) << report;
        EXPECT_GE (std::atof (report.c_str() + deepest + 20), -3.0) << report;
        const auto chosenRide = report.find ("\"chosenRide\": {");
        ASSERT_NE (chosenRide, std::string::npos) << report;

        // What the choice expected of the limiters is what the delivery's then took (the loudness its
        // limiter takes made up), and never short of it, or a ride within the budget could leave it.
        const auto expected = report.find ("\"limiterDb\": ", chosenRide);
        ASSERT_NE (expected, std::string::npos) << report;
        const auto expectedDb = std::atof (report.c_str() + expected + 13), tookDb = -std::atof (report.c_str() + deepest + 20);
        EXPECT_GE (expectedDb, tookDb - 0.05) << report;
        EXPECT_LE (expectedDb, tookDb + 0.3) << report;

        ASSERT_EQ (run ({ "--state", path ("chosen.state"), "--loudness", target, path ("take.wav"), path ("again.wav") }).exitCode, 0);
        EXPECT_EQ (vr::test::readFloatWav (path ("again.wav")).channels, vr::test::readFloatWav (path ("delivered.wav")).channels);

        // Without a range asked for, the ride is chosen only where it levels better than the
        // defaults do, with no deeper limiting than the budget or the defaults' own.
        const auto deepestIn = [this] (const std::string& reportFile) {
            const auto text = contents (reportFile);
            const auto at = text.find ("\"limiterDeepestDb\": ");
            return at == std::string::npos ? 0.0 : -std::atof (text.c_str() + at + 20);
        };
        ASSERT_EQ (run ({ "--loudness", target, "--report", path ("chosen.json"), path ("take.wav"), path ("chosen.wav") }).exitCode, 0);
        ASSERT_EQ (run ({ "--set", "target=-18", "--loudness", target, "--report", path ("defaults.json"), path ("take.wav"),
                          path ("defaults.wav") })
                       .exitCode,
                   0);
        const auto chosen = measureWithLibebur128 (vr::test::readFloatWav (path ("chosen.wav")));
        const auto defaults = measureWithLibebur128 (vr::test::readFloatWav (path ("defaults.wav")));
        EXPECT_NEAR (chosen.integratedLufs, c.targetLufs, 0.1);
        EXPECT_LE (chosen.truePeakDbtp, -1.0);
        EXPECT_LE (chosen.loudnessRangeLu, defaults.loudnessRangeLu);
        EXPECT_LE (deepestIn (path ("chosen.json")), std::max (3.0, deepestIn (path ("defaults.json"))) + 0.5);

        const std::pair<std::vector<std::string>, const char*> refusals[] = {
            { { "--loudness", target, "--max-lra", "1" }, "the lowest reachable is" },
            { { "--set", "rangeUp=3", "--loudness", target, "--max-lra", c.maxLra }, "the ride as set leaves a loudness range of" },
        };

        for (const auto& [options, message] : refusals)
        {
            auto arguments = options;
            arguments.insert (arguments.end(), { path ("take.wav"), path ("narrow.wav") });
            const auto refused = run (arguments);
            EXPECT_EQ (refused.exitCode, 1);
            EXPECT_NE (refused.err.find (message), std::string::npos) << refused.err;
            EXPECT_FALSE (fs::exists (path ("narrow.wav")));
        }
    }
}

namespace
{
vr::test::FloatWav scaled (vr::test::FloatWav wav, double gainDb)
{
    const auto gain = static_cast<float> (std::pow (10.0, gainDb / 20.0));

    for (auto& channel : wav.channels)
        for (auto& x : channel)
            x *= gain;

    return wav;
}

double largestDifference (const vr::test::FloatWav& a, const vr::test::FloatWav& b)
{
    auto largest = 0.0;

    for (std::size_t ch = 0; ch < a.channels.size(); ++ch)
        for (std::size_t i = 0; i < a.channels[ch].size(); ++i)
            largest = std::max (largest, static_cast<double> (std::abs (a.channels[ch][i] - b.channels[ch][i])));

    return largest;
}
} // namespace

TEST_F (RenderCommand, DeliveryLeavesTheRideItselfAsItWas)
{
    // A ride the user set is kept: brought down to a quiet loudness nothing is limited, and the
    // delivered file is the plain render, with the same setting, of the recording brought to the
    // ride's level (the gain the report names), times one gain, sample for sample.
    const auto take = speechFile ("take.wav", 6.0, 2);
    ASSERT_EQ (run ({ "--set", "rangeUp=9", "--loudness", "-30", "--report", path ("report.json"), take, path ("delivered.wav") }).exitCode, 0);
    const auto stagingDb = numberAfter (contents (path ("report.json")), "stagingGainDb");
    ASSERT_FALSE (std::isnan (stagingDb));
    vr::test::writeFloatWav (path ("staged.wav"), scaled (vr::test::readFloatWav (take), stagingDb).channels, 48000.0);
    ASSERT_EQ (run ({ "--set", "rangeUp=9", path ("staged.wav"), path ("plain.wav") }).exitCode, 0);

    const auto plain = vr::test::readFloatWav (path ("plain.wav"));
    const auto delivered = vr::test::readFloatWav (path ("delivered.wav"));
    ASSERT_EQ (plain.channels.size(), delivered.channels.size());
    ASSERT_EQ (plain.channels[0].size(), delivered.channels[0].size());

    std::optional<double> gain;

    for (std::size_t ch = 0; ch < plain.channels.size(); ++ch)
    {
        for (std::size_t i = 0; i < plain.channels[ch].size(); ++i)
        {
            const auto p = static_cast<double> (plain.channels[ch][i]);
            const auto d = static_cast<double> (delivered.channels[ch][i]);

            if (std::abs (p) < 1.0e-4)
            {
                ASSERT_LE (std::abs (d), 1.0e-4) << "channel " << ch << ", sample " << i;
                continue;
            }

            gain = gain.value_or (d / p);
            ASSERT_NEAR (d / p, *gain, 1.0e-5 * *gain) << "channel " << ch << ", sample " << i;
        }
    }

    ASSERT_TRUE (gain.has_value());
    EXPECT_LT (*gain, 1.0);
}

// The same performance recorded at any level is delivered as the same file: the voice is brought to
// the level the ride is made around before anything rides it, so copies 15 and 25 dB quieter are
// ridden as the loud copy is (before, their softer words fell under the idle threshold). What
// floating point leaves between them is printed beside the bound.
TEST_F (RenderCommand, DeliversTheSameFileWhateverLevelTheVoiceWasRecordedAt)
{
    for (const auto channels : { 1, 2 })
        for (const auto* target : { "podcast", "broadcast" })
        {
            SCOPED_TRACE (std::to_string (channels) + " channels, " + target);
            const auto loud = scaled (vr::test::readFloatWav (speechFile ("take.wav", 20.0, channels)), 6.0);
            vr::test::FloatWav first;

            for (const auto gainDb : { 0.0, -15.0, -25.0 })
            {
                vr::test::writeFloatWav (path ("copy.wav"), scaled (loud, gainDb).channels, loud.sampleRate);
                const auto result = run ({ "--loudness", target, path ("copy.wav"), path ("delivered.wav") });
                ASSERT_EQ (result.exitCode, 0) << result.err;
                EXPECT_NE (result.err.find ("its voice ("), std::string::npos) << result.err;
                const auto delivered = vr::test::readFloatWav (path ("delivered.wav"));

                if (first.channels.empty())
                {
                    first = delivered;
                    continue;
                }

                const auto differenceDb = 20.0 * std::log10 (std::max (largestDifference (first, delivered), 1.0e-12));
                std::printf ("%d ch, %s, copy at %.0f dB: differs from the loud copy's delivery by at most %.1f dBFS\n", channels, target,
                             gainDb, differenceDb);
                EXPECT_LT (differenceDb, -90.0);
            }
        }
}

// MP3s encoded from the three copies differ by the codec's noise: their deliveries level alike.
TEST_F (RenderCommand, Mp3sOfOneRecordingAtAnyLevelAreLevelledAlike)
{
    const auto loud = scaled (vr::test::readFloatWav (speechFile ("take.wav", 20.0)), 6.0);
    std::vector<std::pair<double, double>> figures; // level spread after, limiter depth

    for (const auto gainDb : { 0.0, -15.0, -25.0 })
    {
        vr::test::writeFloatWav (path ("copy.wav"), scaled (loud, gainDb).channels, loud.sampleRate);
        ASSERT_EQ (std::system (("ffmpeg -loglevel error -y -i '" + path ("copy.wav") + "' -c:a libmp3lame -b:a 128k '" + path ("copy.mp3") + "'").c_str()), 0);
        const auto result = run ({ "--loudness", "podcast", "--report", path ("report.json"), path ("copy.mp3"), path ("delivered.wav") });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        const auto report = contents (path ("report.json"));
        figures.emplace_back (numberAfter (report, "spreadDb", report.find ("\"after\"")), numberAfter (report, "limiterDeepestDb"));
        std::printf ("MP3 of the copy at %.0f dB: level spread after %.2f dB, limiter %.2f dB\n", gainDb, figures.back().first,
                     figures.back().second);
    }

    for (const auto& [spread, limiter] : figures)
    {
        EXPECT_NEAR (spread, figures.front().first, 0.2);
        EXPECT_NEAR (limiter, figures.front().second, 0.3);
    }
}

// Learn hears a quiet recording's voice as it hears a loud one's: 20 dB under, it learns the target
// 20 dB under for the plug-in's own ride, and with a delivery (which rides the staged recording) the
// same target.
TEST_F (RenderCommand, LearnsAQuietRecordingsTargetAsALoudOnes)
{
    const auto loud = scaled (vr::test::readFloatWav (speechFile ("take.wav", 20.0)), 12.0);
    const auto learned = [this, &loud] (double gainDb, std::vector<std::string> options) {
        vr::test::writeFloatWav (path ("copy.wav"), scaled (loud, gainDb).channels, loud.sampleRate);
        options.insert (options.end(), { "--learn", "--report", path ("report.json"), path ("copy.wav"), path ("out.wav") });
        const auto result = run (options);
        EXPECT_EQ (result.exitCode, 0) << result.err;
        return numberAfter (contents (path ("report.json")), "learnedTargetDb");
    };

    EXPECT_NEAR (learned (-20.0, {}), learned (0.0, {}) - 20.0, 0.05);
    EXPECT_NEAR (learned (-20.0, { "--loudness", "podcast" }), learned (0.0, { "--loudness", "podcast" }), 0.05);
}

// Hiss, hum and a voice far too quiet to have been meant are called out; a delivery of them is
// refused, with no file, unless asked for anyway.
TEST_F (RenderCommand, CallsOutARecordingWithNoVoice)
{
    constexpr double rate = 48000.0;
    std::mt19937 random (7);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    std::vector<float> hiss (static_cast<std::size_t> (10.0 * rate)), hum (hiss.size());

    for (std::size_t i = 0; i < hiss.size(); ++i)
    {
        hiss[i] = 0.00316f * noise (random); // -50 dBFS RMS
        hum[i] = 0.0316f * static_cast<float> (std::sin (2.0 * std::numbers::pi * 50.0 * static_cast<double> (i) / rate));
    }

    vr::test::writeFloatWav (path ("hiss.wav"), { hiss }, rate);
    vr::test::writeFloatWav (path ("hum.wav"), { hum }, rate);
    vr::test::writeFloatWav (path ("faint.wav"), scaled (vr::test::readFloatWav (speechFile ("take.wav", 10.0)), -40.0).channels, rate);

    for (const auto* name : { "hiss.wav", "hum.wav", "faint.wav" })
    {
        SCOPED_TRACE (name);
        const auto refused = run ({ "--loudness", "podcast", path (name), path ("delivered.wav") });
        EXPECT_EQ (refused.exitCode, 1);
        EXPECT_NE (refused.err.find ("no voice found"), std::string::npos) << refused.err;
        EXPECT_NE (refused.err.find ("--allow-no-voice"), std::string::npos) << refused.err;
        EXPECT_FALSE (fs::exists (path ("delivered.wav")));

        const auto plain = run ({ path (name), path ("ridden.wav") });
        EXPECT_EQ (plain.exitCode, 0) << plain.err;
        EXPECT_NE (plain.err.find ("no voice found"), std::string::npos) << plain.err;
    }

    const auto anyway = run ({ "--loudness", "-23", "--allow-no-voice", "--report", path ("report.json"), path ("hiss.wav"), path ("delivered.wav") });
    EXPECT_EQ (anyway.exitCode, 0) << anyway.err;
    EXPECT_NE (anyway.err.find ("no voice found"), std::string::npos) << anyway.err;
    EXPECT_NE (contents (path ("report.json")).find ("\"found\": false"), std::string::npos);
}

// A codec's small differences do not move the ride a delivery chooses: the WAV and its MP3 are
// given the same ride, or rides whose results lie within 0.5 LU.
TEST_F (RenderCommand, ChoosesTheSameRideForAWavAndItsMp3)
{
    const auto wav = phrasesApart (vr::test::readFloatWav (speechFile ("take.wav", 40.0)), 2.0f);
    vr::test::writeFloatWav (path ("take.wav"), wav.channels, wav.sampleRate);
    ASSERT_EQ (std::system (("ffmpeg -loglevel error -y -i '" + path ("take.wav") + "' -c:a libmp3lame -b:a 128k '" + path ("take.mp3") + "'").c_str()), 0);

    std::vector<std::string> reports;

    for (const auto* input : { "take.wav", "take.mp3" })
    {
        const auto result = run ({ "--loudness", "podcast", "--report", path ("report.json"), path (input), path ("delivered.wav") });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        reports.push_back (contents (path ("report.json")));
    }

    const auto chosenTarget = [] (const std::string& report) {
        const auto at = report.find ("\"chosenRide\": {");
        return at == std::string::npos ? std::nan ("") : numberAfter (report, "target", at);
    };
    const auto afterRange = [] (const std::string& report) { return numberAfter (report, "loudnessRangeLu", report.find ("\"after\"")); };
    const auto sameRide = (std::isnan (chosenTarget (reports[0])) && std::isnan (chosenTarget (reports[1])))
                          || std::abs (chosenTarget (reports[0]) - chosenTarget (reports[1])) < 0.01;
    EXPECT_TRUE (sameRide || std::abs (afterRange (reports[0]) - afterRange (reports[1])) < 0.5) << reports[0] << reports[1];
    EXPECT_NE (reports[0].find ("\"asSet\": true"), std::string::npos) << "the default ride is among those tried";
    EXPECT_NE (reports[0].find ("\"verdict\": \""), std::string::npos);
}

// Options as getopt, ffmpeg and sox users type them: --name=value as --name value, and a bit rate
// written as ffmpeg writes it; the same file either way. A flag given a value is refused.
TEST_F (RenderCommand, TakesOptionsAsGnuAndFfmpegUsersWriteThem)
{
    const auto take = speechFile ("take.wav", 4.0);
    const std::pair<std::vector<std::string>, std::vector<std::string>> alike[] = {
        { { "--bitrate", "128", take, path ("a.mp3") }, { "--bitrate", "128k", take, path ("b.mp3") } },
        { { "--bitrate", "128", take, path ("a.mp3") }, { "--bitrate=128K", take, path ("b.mp3") } },
        { { "--loudness", "podcast", "--set", "rangeUp=9", take, path ("a.wav") }, { "--loudness=podcast", "--set=rangeUp=9", take, path ("b.wav") } },
        { { "--vbr", "2", take, path ("a.mp3") }, { "--vbr", "V2", take, path ("b.mp3") } },
    };

    for (const auto& [first, second] : alike)
    {
        const auto a = run (first), b = run (second);
        ASSERT_EQ (a.exitCode, 0) << a.err;
        ASSERT_EQ (b.exitCode, 0) << b.err;
        EXPECT_EQ (contents (first.back()), contents (second.back())) << second.front();
    }

    const auto flagWithValue = run ({ "--quiet=yes", take, path ("c.wav") });
    EXPECT_EQ (flagWithValue.exitCode, 2);
    EXPECT_NE (flagWithValue.err.find ("--quiet takes no value"), std::string::npos) << flagWithValue.err;
    EXPECT_EQ (run ({ "--bitrate", "k", take, path ("c.mp3") }).exitCode, 2);
}

TEST_F (RenderCommand, DeliversAMonoPodcastAtTheLoudnessItPlaysAt)
{
    struct Case
    {
        int channels;
        const char* loudness;
        double expectedLufs;
        bool ruleSaid;
    };

    // A mono file is heard on two speakers, 3 LU louder than it measures: podcast means -19 for it;
    // a number stays the number.
    const Case cases[] = {
        { 1, "podcast", -19.0, true },
        { 2, "podcast", -16.0, false },
        { 1, "-16", -16.0, false },
        { 1, "streaming", -14.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channel(s), --loudness " << c.loudness);
        const auto input = speechFile ("take.wav", 8.0, c.channels);
        const auto result = run ({ "--loudness", c.loudness, "--report", path ("report.json"), input, path ("delivered.wav") });
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto delivered = vr::test::readFloatWav (path ("delivered.wav"));
        EXPECT_EQ (delivered.channels.size(), static_cast<std::size_t> (c.channels));
        EXPECT_NEAR (measureWithLibebur128 (delivered).integratedLufs, c.expectedLufs, 0.1);
        EXPECT_NEAR (numberAfter (contents (path ("report.json")), "targetLufs"), c.expectedLufs, 1.0e-9);

        const auto said = result.err.find ("mono: -19 LUFS, heard as -16 on two speakers") != std::string::npos;
        EXPECT_EQ (said, c.ruleSaid) << result.err;
        EXPECT_EQ (contents (path ("report.json")).find ("\"targetRule\": null") == std::string::npos, c.ruleSaid);
    }
}
