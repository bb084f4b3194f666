// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "DeliveryMeasure.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace vr::render
{

// What the command line asked for, checked for form; parameter ids and values are checked against
// the processor by ProcessorSettings.
struct RenderOptions
{
    std::vector<juce::File> inputs;
    juce::File output;              // INPUT OUTPUT form
    juce::File outputFolder;        // -o OUTDIR form
    juce::String format;            // -o OUTDIR's: "wav", "flac", "mp3", "m4a" or "opus"; empty: the input's where
                                    // it can be written, else WAV
    std::optional<int> bitrateKbps; // MP3, M4A and Opus outputs; empty: 192, 128, 96 kbps
    std::optional<int> vbrLevel;    // MP3 outputs at LAME's V level (0 to 9) instead of a bit rate
    bool keepMetadata = true;       // tags, cover art and chapters into MP3, M4A and Opus outputs
    int jobs = 0;                   // 0: the number of cores
    juce::String preset;
    std::vector<std::pair<juce::String, juce::String>> sets; // id, value as typed
    juce::File stateFile;
    juce::File saveStateFile;
    juce::File sidechain;
    bool learn = false;
    juce::File reportFile;
    juce::File plotFile;
    juce::File rideFile;           // --write-ride: the ride as seconds,dB, one line per gain update
    juce::File rideAutomationFile; // --ride-automation: a lane of seconds,dB played back in Read mode
    bool quiet = false;
    // Delivery: after the ride, one gain to this integrated loudness, then true peaks held under
    // the ceiling (-1 dBTP by default when a loudness is asked for).
    std::optional<double> loudnessLufs;
    std::optional<double> truePeakDbtp;
    // --loudness audiobook: the stores' rules as they measure them: RMS of the whole file aimed at
    // -20 dB (loudnessLufs holds it), peaks under -3, MP3 at 44.1 kHz.
    bool audiobook = false;
    // --loudness podcast: -16 LUFS for stereo and -19 for a mono recording, which a player sends to
    // both ears, where it sounds about 3 LU louder than BS.1770 measures it. A number is the number.
    bool podcast = false;
    static constexpr double podcastLufs = -16.0, podcastMonoLufs = -19.0;
    static constexpr double audiobookRmsDb = -20.0, audiobookLowestRmsDb = -23.0, audiobookHighestRmsDb = -18.0;
    static constexpr double audiobookPeakDb = -3.0, audiobookNoiseFloorDb = -60.0;
    static constexpr int audiobookRate = 44100, audiobookLowestKbps = 192;

    // The delivered loudness range (EBU Tech 3342) at most this, or refused. The limiters' budget:
    // the most a chosen ride may ask of them at a peak (the plug-in's and the delivery's, estimated
    // as it is chosen), and past which the summary notes the delivery's limiter as it worked.
    std::optional<double> maxLraLu;
    double limiterBudgetDb = 3.0;

    // A delivery of a recording in which no voice is found (noise, hum, a muted channel) goes ahead
    // instead of being refused.
    bool allowNoVoice = false;

    // --voices: the inputs are the tracks of one conversation, one voice each, ridden together into
    // OUTPUT, with the music (if any) under them.
    bool conversation = false;
    juce::File music;
    static constexpr std::size_t fewestVoices = 2, mostVoices = 8;
    // --voice-set N:ID=VALUE: a setting for the Nth voice only (from 1), after --set.
    struct VoiceSet
    {
        std::size_t voice = 0;
        juce::String id, value;
    };
    std::vector<VoiceSet> voiceSets;

    // A conversation's mix, handed to the render that delivers it: not staged nor ridden again,
    // named after its voices and tagged as the first.
    struct MixedConversation
    {
        juce::String name;
        juce::File tagsFrom;
        double startedAtMs = 0.0; // when the conversation's render began, for its time
    };
    std::optional<MixedConversation> mixed;

    // The target for a recording of this many channels (the podcast rule), and why where the rule
    // moved it ("mono: -19 LUFS, heard as -16 on two speakers"; else empty).
    [[nodiscard]] std::optional<double> loudnessFor (int channels) const noexcept;
    [[nodiscard]] juce::String loudnessRuleFor (int channels) const;

    [[nodiscard]] bool deliversLoudness() const noexcept { return loudnessLufs.has_value() || truePeakDbtp.has_value(); }
    // What the delivery's target is a level of: the audiobook stores measure the RMS.
    [[nodiscard]] DeliveryMeasure deliveryMeasure() const noexcept { return audiobook ? DeliveryMeasure::rms : DeliveryMeasure::loudness; }
    // The user chose the ride (a preset, a setting, a state, Learn, or a lane to read); else a
    // delivery chooses it.
    [[nodiscard]] bool setsTheRide() const noexcept
    {
        return preset.isNotEmpty() || ! sets.empty() || stateFile != juce::File() || learn || rideAutomationFile != juce::File();
    }

    enum class Action
    {
        render,
        help,
        version,
        listPresets,
        listParameters
    };

    Action action = Action::render;

    // The extensions tolvane-render writes, and the default bit rate of each lossy one (0: none).
    static constexpr std::pair<const char*, int> writtenFormats[] = { { "wav", 0 }, { "flac", 0 }, { "mp3", 192 }, { "m4a", 128 }, { "opus", 96 } };
    [[nodiscard]] static bool isWrittenFormat (const juce::File& file);
    [[nodiscard]] static bool isLossy (const juce::File& file); // MP3, M4A, Opus
    // What an episode's folder counts as its tracks: the recordings a catalogue finds.
    [[nodiscard]] static bool isRecording (const juce::File& file);

    // The recording whose tags the output for input i carries.
    [[nodiscard]] juce::File tagsSourceFor (std::size_t i) const { return mixed ? mixed->tagsFrom : inputs[i]; }

    // The output path for the input at index i: OUTPUT, or OUTDIR/NAME (Tolvane).wav.
    [[nodiscard]] juce::File outputFor (std::size_t i) const;

    // The plot for the input at index i: PLOT, or with several inputs PLOT-NAME.svg beside it.
    [[nodiscard]] juce::File plotFor (std::size_t i) const;

    // The ride's CSV for the input at index i, named as plotFor names plots.
    [[nodiscard]] juce::File rideFor (std::size_t i) const;

    // What the render will write, checked before anything is touched: OUTPUT is not a folder nor
    // named as another audio format, every file is written once, and none of them is a file the
    // render reads. Empty when all is well, else a usage error.
    [[nodiscard]] juce::String checkFilesToWrite() const;
};

} // namespace vr::render
