// SPDX-License-Identifier: AGPL-3.0-or-later
// A conversation recorded one track per voice, made here from espeak-ng's voices taking turns with
// overlaps and pauses, each track carrying the others' bleed as a room would, and rendered with
// tolvane-render --voices as a producer would.

#include "RenderCommandFixture.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

using vr::test::measureWithLibebur128;
using vr::test::numberAfter;
using vr::test::RenderCommand;

namespace
{
constexpr double rate = 48000.0;

struct Span
{
    double start = 0.0, end = 0.0;
};

struct Phrase
{
    std::size_t voice = 0;
    Span at;
};

// What a room adds to a microphone from a voice across it: a few milliseconds late, its top end
// gone, and this far under the voice's own microphone.
std::vector<float> bleedOf (const std::vector<float>& voice, double underDb)
{
    constexpr std::size_t delay = 144; // 3 ms
    const auto coefficient = static_cast<float> (1.0 - std::exp (-2.0 * std::numbers::pi * 3000.0 / rate));
    const auto gain = static_cast<float> (std::pow (10.0, -underDb / 20.0));
    std::vector<float> bleed (voice.size(), 0.0f);
    float state = 0.0f;

    for (std::size_t i = delay; i < voice.size(); ++i)
    {
        state += coefficient * (voice[i - delay] - state);
        bleed[i] = gain * state;
    }

    return bleed;
}

double rmsDb (const std::vector<float>& samples, Span span)
{
    const auto from = static_cast<std::size_t> (span.start * rate);
    const auto to = std::min (samples.size(), static_cast<std::size_t> (span.end * rate));
    double energy = 0.0;

    for (auto i = from; i < to; ++i)
        energy += static_cast<double> (samples[i]) * samples[i];

    return 10.0 * std::log10 (energy / static_cast<double> (std::max<std::size_t> (to - from, 1)) + 1.0e-20);
}

// The lowest and highest gain of a written ride (seconds,gainDb) within a span.
std::pair<double, double> gainRangeIn (const std::string& csv, Span span)
{
    std::ifstream in (csv);
    std::string line;
    std::getline (in, line);
    auto low = 1.0e9, high = -1.0e9;

    while (std::getline (in, line))
    {
        const auto seconds = std::atof (line.c_str());
        const auto gain = std::atof (line.c_str() + line.find (',') + 1);

        if (seconds >= span.start && seconds <= span.end)
        {
            low = std::min (low, gain);
            high = std::max (high, gain);
        }
    }

    return { low, high };
}

class Conversation : public RenderCommand
{
protected:
    // espeak-ng's voice speaking a text, as 48 kHz samples peaking at -3 dBFS.
    std::vector<float> spoken (const std::string& voice, const std::string& text)
    {
        const auto raw = path ("raw.wav"), converted = path ("phrase.wav");
        const auto command = "espeak-ng -v " + voice + " -s 155 -w '" + raw + "' '" + text + "' && sox '" + raw
                             + "' -r 48000 -e floating-point -b 32 '" + converted + "' gain -n -3";

        if (std::system (command.c_str()) != 0)
            return {};

        return vr::test::readFloatWav (converted).channels.front();
    }

    // Two voices taking turns: A, B coming in before A ends, a pause, A, a pause, B, A coming in
    // before B ends. A's phrases at 0, -9 and -3 dB, B's at 0 and -8: each voice has its own
    // levelling to do. Fills phrases with where each was spoken.
    std::vector<std::vector<float>> speakTurns()
    {
        const std::vector<std::pair<std::string, std::string>> texts {
            { "en-gb", "Every morning the harbour wakes before the town does." },
            { "en-us+f3", "Then the engines cough, one after another, and the water starts to move." },
            { "en-gb", "By seven the market is loud enough to drown the bells." },
            { "en-us+f3", "Nobody remembers who sold the first fish." },
            { "en-gb", "But everybody remembers the storm of the spring before last." },
        };
        const double gainsDb[] = { 0.0, 0.0, -9.0, -8.0, -3.0 };
        // Where each phrase starts, from the end of the one before: an overlap is negative.
        const double gapsSeconds[] = { 0.4, -0.5, 0.6, 0.7, -0.4 };

        std::vector<std::vector<float>> phrasesSpoken;

        for (const auto& [voice, text] : texts)
            phrasesSpoken.push_back (spoken (voice, text));

        auto end = 0.0;

        for (std::size_t i = 0; i < texts.size(); ++i)
        {
            const auto start = end + gapsSeconds[i];
            const auto seconds = static_cast<double> (phrasesSpoken[i].size()) / rate;
            phrases.push_back ({ i % 2, { start, start + seconds } });
            end = start + seconds;
        }

        const auto length = static_cast<std::size_t> ((end + 0.5) * rate);
        std::vector<std::vector<float>> voices (2, std::vector<float> (length, 0.0f));

        for (std::size_t i = 0; i < phrases.size(); ++i)
        {
            const auto gain = static_cast<float> (std::pow (10.0, gainsDb[i] / 20.0));
            const auto offset = static_cast<std::size_t> (phrases[i].at.start * rate);

            for (std::size_t k = 0; k < phrasesSpoken[i].size(); ++k)
                voices[phrases[i].voice][offset + k] += gain * phrasesSpoken[i][k];
        }

        return voices;
    }

    // Where voice v speaks and the other does not, less a margin at each end for the ride's
    // lookahead and the detector's window.
    std::vector<Span> alone (std::size_t v, double margin = 0.0) const
    {
        std::vector<Span> spans;

        for (const auto& phrase : phrases)
        {
            if (phrase.voice != v)
                continue;

            auto span = phrase.at;

            for (const auto& other : phrases)
            {
                if (other.voice == v || other.at.start >= span.end || other.at.end <= span.start)
                    continue;

                if (other.at.start > span.start)
                    span.end = other.at.start;
                else
                    span.start = other.at.end;
            }

            spans.push_back ({ span.start + margin, span.end - margin });
        }

        return spans;
    }

    // The tracks of the turns: the guest's microphone 14 dB down, each track carrying the other
    // voice (20 dB under it on the guest's, 30 on the host's); and each voice recorded alone.
    struct Tracks
    {
        std::string host, guest, hostAlone, guestAlone;
    };

    Tracks writeTracks (const std::vector<std::vector<float>>& voices)
    {
        const auto quiet = static_cast<float> (std::pow (10.0, -14.0 / 20.0));
        const auto bleedOnHost = bleedOf (voices[1], 30.0), bleedOnGuest = bleedOf (voices[0], 20.0);
        std::vector<float> host (voices[0]), guest (voices[1]), guestAlone (voices[1]);

        for (std::size_t i = 0; i < host.size(); ++i)
        {
            host[i] += bleedOnHost[i];
            guest[i] = quiet * (guest[i] + bleedOnGuest[i]);
            guestAlone[i] *= quiet;
        }

        const Tracks tracks { path ("host.wav"), path ("guest.wav"), path ("host-alone.wav"), path ("guest-alone.wav") };
        vr::test::writeFloatWav (tracks.host, { host }, rate);
        vr::test::writeFloatWav (tracks.guest, { guest }, rate);
        vr::test::writeFloatWav (tracks.hostAlone, { voices[0] }, rate);
        vr::test::writeFloatWav (tracks.guestAlone, { guestAlone }, rate);
        return tracks;
    }

    std::vector<Phrase> phrases;
};

// The spread of a voice's phrase levels where it speaks alone.
double phraseSpreadDb (const std::vector<float>& samples, const std::vector<Span>& spans)
{
    auto low = 1.0e9, high = -1.0e9;

    for (const auto& span : spans)
    {
        low = std::min (low, rmsDb (samples, span));
        high = std::max (high, rmsDb (samples, span));
    }

    return high - low;
}
} // namespace

TEST_F (Conversation, EachVoiceIsLevelledAsAloneAndHoldsWhileTheOtherLeads)
{
    const auto voices = speakTurns();
    ASSERT_FALSE (voices.front().empty()) << "espeak-ng or sox failed";
    const auto tracks = writeTracks (voices);
    // Delivered where no limiter of the delivery's touches a phrase: the rides alone tell the
    // levels apart (a single voice, delivered louder than an episode of two, would be limited more).
    const std::vector<std::string> ride { "--loudness", "-23", "--set", "speed=40" };
    const auto withRide = [&ride] (std::vector<std::string> arguments) {
        arguments.insert (arguments.begin(), ride.begin(), ride.end());
        return arguments;
    };

    const auto episode = run (withRide ({ "--voices", tracks.host, tracks.guest, path ("episode.wav"), "--write-ride", path ("ride.csv"), "--report",
                                          path ("report.json"), "--plot", path ("plot.svg") }));
    ASSERT_EQ (episode.exitCode, 0) << episode.err;
    EXPECT_TRUE (fs::is_regular_file (path ("plot-host.svg")) && fs::is_regular_file (path ("plot-guest.svg")));

    // The same tracks ridden on their own, as a producer does today, and each voice recorded alone.
    ASSERT_EQ (run (withRide ({ tracks.guest, path ("guest-plain.wav"), "--write-ride", path ("guest-plain.csv") })).exitCode, 0);
    ASSERT_EQ (run (withRide ({ tracks.hostAlone, path ("host-single.wav") })).exitCode, 0);
    ASSERT_EQ (run (withRide ({ tracks.guestAlone, path ("guest-single.wav") })).exitCode, 0);

    const auto mixed = vr::test::readFloatWav (path ("episode.wav"));
    ASSERT_EQ (mixed.channels.size(), 2u);
    EXPECT_EQ (mixed.channels[0].size(), voices[0].size());

    // While the host leads, the guest's ride holds where it was, where the plain ride raises the
    // host's bleed by up to its range (and before the guest has spoken, raises it from 0 dB).
    const auto hostAlone = alone (0);

    for (const auto& span : hostAlone)
    {
        const Span inner { span.start + 0.2, span.end - 0.3 };
        const auto [low, high] = gainRangeIn (path ("ride-guest.csv"), inner);
        const auto [plainLow, plainHigh] = gainRangeIn (path ("guest-plain.csv"), inner);
        std::printf ("guest's ride while the host leads, %.1f to %.1f s: %.2f to %.2f dB held, %.2f to %.2f dB ridden alone\n", inner.start,
                     inner.end, low, high, plainLow, plainHigh);
        EXPECT_LE (high - low, 0.5);
    }

    const Span first { hostAlone.front().start + 0.2, hostAlone.front().end - 0.3 };
    EXPECT_LE (std::abs (gainRangeIn (path ("ride-guest.csv"), first).second), 0.5);
    EXPECT_GT (gainRangeIn (path ("guest-plain.csv"), first).second, 5.0) << "the plain ride should chase the bleed: the fixture shows nothing";
    EXPECT_GT (numberAfter (vr::test::contents (path ("report.json")), "heldSeconds"), 0.0);

    // Each voice's own phrases are levelled as the voice alone is.
    const std::vector<std::pair<std::string, std::size_t>> singles { { "host-single.wav", 0 }, { "guest-single.wav", 1 } };

    for (const auto& [single, v] : singles)
    {
        const auto spans = alone (v, 0.05);
        const auto inEpisode = phraseSpreadDb (mixed.channels[0], spans);
        const auto aloneSpread = phraseSpreadDb (vr::test::readFloatWav (path (single)).channels[0], spans);
        const auto before = phraseSpreadDb (voices[v], spans);
        std::printf ("voice %zu's phrases spread %.2f dB as recorded, %.2f in the episode, %.2f ridden alone\n", v + 1, before, inEpisode,
                     aloneSpread);
        EXPECT_NEAR (inEpisode, aloneSpread, 0.5);
        EXPECT_LT (inEpisode, before - 3.0);
    }

    // Delivered as published.
    const auto loudness = measureWithLibebur128 (mixed);
    EXPECT_NEAR (loudness.integratedLufs, -23.0, 0.1);
    EXPECT_LE (loudness.truePeakDbtp, -1.0);
}

TEST_F (Conversation, OneVoiceWithSilentOthersIsTheSingleRenderOfThatVoice)
{
    // Stereo, so that the episode's two channels are the voice's own.
    auto host = spoken ("en-gb", "Every morning the harbour wakes before the town does.");
    ASSERT_FALSE (host.empty()) << "espeak-ng or sox failed";
    host.resize (host.size() + 24000, 0.0f);
    auto right = host;

    for (auto& x : right)
        x *= 0.8f;

    vr::test::writeFloatWav (path ("host.wav"), { host, right }, rate);
    vr::test::writeFloatWav (path ("silent.wav"), { std::vector<float> (host.size(), 0.0f) }, rate);

    const std::vector<std::string> delivery { "--loudness", "-16", "--set", "speed=40" };
    auto single = delivery, conversation = delivery;
    single.insert (single.end(), { path ("host.wav"), path ("single.wav") });
    conversation.insert (conversation.end(), { "--voices", path ("host.wav"), path ("silent.wav"), path ("silent.wav"), path ("episode.wav") });

    ASSERT_EQ (run (single).exitCode, 0);
    const auto result = run (conversation);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (vr::test::contents (path ("episode.wav")) == vr::test::contents (path ("single.wav")))
        << "the episode differs from the voice's single render";

    // Delivered as the single render's tests measure it.
    const auto loudness = measureWithLibebur128 (vr::test::readFloatWav (path ("episode.wav")));
    EXPECT_NEAR (loudness.integratedLufs, -16.0, 0.1);
    EXPECT_LE (loudness.truePeakDbtp, -1.0);
}

TEST_F (Conversation, TheMusicGoesIntoTheMixAsItIsAndTracksOfAnyLengthAndRateLineUp)
{
    // Silent voices at two rates and lengths, and music longer than both: the episode is the music.
    const auto music = vr::test::speechLike (4, rate, 96000);
    vr::test::writeFloatWav (path ("music.wav"), { music }, rate);
    vr::test::writeFloatWav (path ("host.wav"), { std::vector<float> (72000, 0.0f) }, rate);
    vr::test::writeFloatWav (path ("guest.wav"), { std::vector<float> (44100, 0.0f) }, 44100.0);

    const auto result = run ({ "--voices", path ("host.wav"), path ("guest.wav"), "--music", path ("music.wav"), path ("episode.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto episode = vr::test::readFloatWav (path ("episode.wav"));
    ASSERT_EQ (episode.channels.size(), 2u);
    EXPECT_TRUE (episode.channels[0] == music);
    EXPECT_TRUE (episode.channels[1] == music);
}

TEST_F (Conversation, RefusesWhatItCannotMixAndLeavesNoEpisode)
{
    const auto track = speechFile ("host.wav", 1.0);
    speechFile ("guest.wav", 1.0);
    vr::test::writeFloatWav (path ("surround.wav"), std::vector<std::vector<float>> (6, std::vector<float> (4800, 0.1f)), rate);
    const std::vector<std::string> nine (9, track);
    const auto before = filesInFolder();

    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        const char* said;
    };

    auto nineTracks = std::vector<std::string> { "--voices" };
    nineTracks.insert (nineTracks.end(), nine.begin(), nine.end());
    nineTracks.push_back (path ("episode.wav"));

    const Case cases[] = {
        { "one track", { "--voices", track, path ("episode.wav") }, 2, "at least 2 tracks" },
        { "nine tracks", nineTracks, 2, "at most 8 tracks" },
        { "a missing track", { "--voices", track, path ("missing.wav"), path ("episode.wav") }, 1, "missing.wav" },
        { "six channels", { "--voices", track, path ("surround.wav"), path ("episode.wav") }, 1, "surround.wav" },
        { "an output folder", { "--voices", "-o", path ("out"), track, path ("guest.wav") }, 2, "-o" },
        { "a sidechain", { "--voices", "--sidechain", track, track, path ("guest.wav"), path ("episode.wav") }, 2, "--music" },
        { "a voice it does not have", { "--voices", "--voice-set", "3:speed=20", track, path ("guest.wav"), path ("episode.wav") }, 2, "voice 3 of 2" },
        { "a setting it does not know", { "--voices", "--voice-set", "2:sped=20", track, path ("guest.wav"), path ("episode.wav") }, 2, "sped" },
        { "music without voices", { "--music", track, path ("guest.wav"), path ("episode.wav") }, 2, "--voices" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.arguments);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.err;
        EXPECT_NE (result.err.find (c.said), std::string::npos) << result.err;
        EXPECT_EQ (filesInFolder(), before) << "a partial episode or a temporary file was left";
    }
}

TEST_F (Conversation, TheEpisodeCarriesTheFirstTracksTagsAsPublished)
{
    const auto host = speechFile ("host.wav", 6.0);
    speechFile ("guest.wav", 6.0);
    std::ofstream (path ("meta.txt")) << ";FFMETADATA1\ntitle=Episode 12\nartist=Kestrow Podcast\n";
    const auto tag = "ffmpeg -loglevel error -y -i '" + host + "' -i '" + path ("meta.txt") + "' -map_metadata 1 -c:a libmp3lame '" + path ("host.mp3") + "'";
    ASSERT_EQ (std::system (tag.c_str()), 0);

    const auto result = run ({ "--voices", path ("host.mp3"), path ("guest.wav"), "--loudness", "podcast", path ("episode.mp3") });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto probe = "ffprobe -v error -show_entries format_tags:stream=channels -of compact '" + path ("episode.mp3") + "' > '" + path ("probe.txt") + "'";
    ASSERT_EQ (std::system (probe.c_str()), 0);
    const auto read = vr::test::contents (path ("probe.txt"));
    EXPECT_NE (read.find ("tag:title=Episode 12"), std::string::npos) << read;
    EXPECT_NE (read.find ("channels=2"), std::string::npos) << read;
    EXPECT_NE (result.err.find ("published at -16.0 LUFS"), std::string::npos) << result.err;
}
