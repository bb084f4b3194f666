// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CommandLine.h"

#include "RideChoice.h"

#include <utility>

namespace vr::render
{

// Returned whole for main to print on --help. Its option names, ranges and defaults are written
// out by hand, so they must be kept in step with parseCommandLine, the table in rangedOptionFor
// and the defaults set after the parse loop.
juce::String usageText()
{
    return "usage: tolvane-render [options] INPUT OUTPUT\n"
           "       tolvane-render [options] -o OUTDIR INPUT...\n"
           "       tolvane-render [options] --voices TRACK TRACK... [--music FILE] OUTPUT\n"
           "       tolvane-render [options] --voices EPISODE_DIR OUTPUT\n"
           "\n"
           "Rides the level of a vocal recording (WAV, AIFF, FLAC, MP3, AAC in M4A, Opus or Vorbis;\n"
           "mono or stereo) with Tolvane and writes the result as a WAV file of the same length, rate,\n"
           "channels and bit depth (integer depths of 8, 16, 24 and 32 bits are kept, anything else,\n"
           "compressed recordings included, becomes 32-bit float), or as FLAC when OUTPUT ends in\n"
           ".flac (16 or 24 bits as the input, else 24), MP3 (.mp3, LAME, constant bit rate), AAC\n"
           "in M4A (.m4a) or Opus (.opus, at 48 kHz): as long as the input and lined up with it.\n"
           "The render always computes the ride with Bypass off, whatever a state or preset says;\n"
           "--set mode=Read or --set bypass=1 asks for the other.\n"
           "\n"
           "options (a long option's value also as --name=VALUE):\n"
           "  -o, --output-dir DIR   write NAME (Tolvane).EXT for each INPUT into DIR, in the\n"
           "                         input's format where it is one written here, else WAV\n"
           "  --format FORMAT        with -o: write every output as wav, flac, mp3, m4a or opus\n"
           "  --bitrate KBPS         MP3, M4A and Opus outputs (default 192, 128 and 96 kbit/s;\n"
           "                         128 and 128k alike)\n"
           "  --vbr LEVEL            MP3 outputs at LAME's variable bit rate level V0 to V9\n"
           "                         (V2 or 2)\n"
           "  --no-metadata          leave the input's tags, cover art and chapters out of them\n"
           "  -j, --jobs N           render N files at once (default: the number of cores)\n"
           "  --preset NAME|INDEX    start from a factory preset (see --list-presets)\n"
           "  --set ID=VALUE         set a parameter in its own unit, after the preset; repeatable\n"
           "                         (see --list-parameters)\n"
           "  --state FILE           load a saved plug-in state first\n"
           "  --save-state FILE      save the state used (with several inputs: the first rendered)\n"
           "  --sidechain FILE       the music the vocal sits in, for the music-aware target\n"
           "  --learn                learn the target from the input's singing first, as Learn does\n"
           "  --report FILE.json     write the settings and before/after level and loudness figures\n"
           "  --plot FILE.svg        draw the ride: input and output level, target and gain\n"
           "  --write-ride FILE.csv  write the ride gain as seconds,dB, one line per 32 samples\n"
           "                         (the timeline of a host's automation lane)\n"
           "  --ride-automation FILE play a lane of seconds,dB back in Read mode instead of\n"
           "                         riding, as a host plays the ride parameter's lane\n"
           "  --loudness TARGET      then bring the result to an integrated loudness in LUFS (-70 to\n"
           "                         -5), or podcast (-16; -19 for mono), streaming (-14), broadcast\n"
           "                         (-23), or\n"
           "                         audiobook (the stores' rules: -20 dB RMS, peaks under -3,\n"
           "                         MP3 at 44.1 kHz; the noise floor reported)\n"
           "  --true-peak DBTP       and hold true peaks under this ceiling (-20 to 0; default -1\n"
           "                         with --loudness)\n"
           "  --max-lra LU           and a loudness range of at most LU (1 to 40), or refuse:\n"
           "                         unless --preset, --set, --state or --learn set the ride,\n"
           "                         the ride is chosen to meet it within the limiter budget\n"
           "  --limiter-budget DB    the most the limiters may take at a peak in a chosen ride,\n"
           "                         and past which the summary says so (default 3)\n"
           "  --allow-no-voice       with --loudness: deliver a recording in which no voice is\n"
           "                         found (noise, hum, a tone) instead of refusing it\n"
           "  --voices               the inputs are the tracks of one conversation, one voice\n"
           "                         each (2 to 8): every voice brought to one level and ridden,\n"
           "                         holding while another voice leads, mixed into OUTPUT (stereo);\n"
           "                         or a folder: its recordings in name order, music.* the music\n"
           "  --music FILE           with --voices: music under the voices, into every ride's\n"
           "                         sidechain and into the mix as it is\n"
           "  --voice-set N:ID=VALUE with --voices: a parameter for the Nth voice only (from 1),\n"
           "                         after --preset and --set; repeatable (--plot and\n"
           "                         --write-ride then draw and write each voice's ride)\n"
           "  -q, --quiet            print nothing but errors\n"
           "  --list-presets         list the factory presets\n"
           "  --list-parameters      list the parameters: ids, names, ranges, defaults, units\n"
           "  -h, --help             show this text\n"
           "  --version              show the version\n"
           "\n"
           "exit status: 0 all rendered, 1 a file failed, 2 a usage error, 130 interrupted\n";
}

namespace
{
// The options whose value is one file, relative to the working folder, and where each goes.
juce::File RenderOptions::*fileOptionFor (const juce::String& argument)
{
    // Two spellings can point at one member, as -o and --output-dir do. Giving an option twice
    // overwrites the member, so the last value parsed wins.
    static constexpr std::pair<const char*, juce::File RenderOptions::*> options[] = {
        { "-o", &RenderOptions::outputFolder },
        { "--output-dir", &RenderOptions::outputFolder },
        { "--state", &RenderOptions::stateFile },
        { "--save-state", &RenderOptions::saveStateFile },
        { "--sidechain", &RenderOptions::sidechain },
        { "--music", &RenderOptions::music },
        { "--report", &RenderOptions::reportFile },
        { "--plot", &RenderOptions::plotFile },
        { "--write-ride", &RenderOptions::rideFile },
        { "--ride-automation", &RenderOptions::rideAutomationFile },
    };

    // Only an exact match counts. For any other argument this returns null, and parseCommandLine's
    // else-if chain then goes on to the options that follow.
    for (const auto& [name, member] : options)
        if (argument == name)
            return member;

    return nullptr;
}
// An episode's folder: its recordings in the order of their names (1-host.wav, 2-guest.m4a), the
// one named music.* as the music. Hidden files are left alone.
juce::String takeEpisodeFolder (RenderOptions& options, std::vector<juce::File>& tracks)
{
    // Copied by value, because tracks is cleared just below and then refilled with the folder's
    // recordings. The caller passes exactly one entry here, and that entry is a directory.
    const auto folder = tracks.front();
    // Not recursive, so recordings in subfolders are not taken.
    auto found = folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false);
    // Sorting the paths puts the recordings of one folder in the order of their names, and that
    // order becomes the voice order used by --voice-set N.
    found.sort();
    tracks.clear();

    for (const auto& file : found)
    {
        // Files that isRecording rejects are skipped without a word, so notes or images in the
        // folder do no harm.
        if (! RenderOptions::isRecording (file))
            continue;

        // The name without its extension is matched against "music" ignoring case, so Music.flac
        // counts. options.music may already hold a --music file, so --music together with a
        // music.* in the folder is refused as music twice, the same as two music.* files.
        if (! file.getFileNameWithoutExtension().equalsIgnoreCase ("music"))
            tracks.push_back (file);
        else if (options.music != juce::File())
            return "the episode " + folder.getFullPathName() + " has music twice: " + options.music.getFileName() + " and " + file.getFileName();
        else
            options.music = file;
    }

    // An empty string means no problem. Tracks may still hold fewer recordings than a conversation
    // needs, and the caller's count check refuses that.
    return {};
}

// The tracks of one conversation and the OUTPUT they make; what a single voice's render has and a
// conversation has not is refused by name. Empty when all is well.
juce::String takeConversation (RenderOptions& options, const std::vector<juce::File>& positional)
{
    // The caller gets here on --voices, on --music or on --voice-set. Without --voices, one of the
    // other two caused the call: a set music file points to --music, and otherwise --voice-set is
    // the only trigger left.
    if (! options.conversation)
        return options.music != juce::File() ? "--music goes with --voices; a single voice's music is its --sidechain"
                                             : "--voice-set goes with --voices";

    // The pairs are checked in order, and the first option found given is the one named in the
    // refusal.
    for (const auto& [given, name] : { std::pair { options.outputFolder != juce::File(), "-o" },
                                       std::pair { options.sidechain != juce::File(), "--sidechain (the music is --music)" },
                                       std::pair { options.learn, "--learn" },
                                       std::pair { options.rideAutomationFile != juce::File(), "--ride-automation" },
                                       std::pair { options.saveStateFile != juce::File(), "--save-state" },
                                       std::pair { options.format.isNotEmpty(), "--format (OUTPUT's name says its format)" } })
        if (given)
            return juce::String ("--voices cannot go with ") + name + ": a conversation makes one OUTPUT, and the report holds each voice's ride";

    // All positionals but the last are tracks. For example, a.wav b.wav out.wav gives the tracks
    // a.wav and b.wav. The empty test keeps end() - 1 from running before begin() when no
    // positional was given.
    auto tracks = std::vector<juce::File> (positional.begin(), positional.end() - (positional.empty() ? 0 : 1));

    // The folder form is exactly one track that is a directory. Its recordings replace it in
    // tracks before the counts below are checked.
    if (tracks.size() == 1 && tracks.front().isDirectory())
        if (auto problem = takeEpisodeFolder (options, tracks); problem.isNotEmpty())
            return problem;

    // The counts are checked after the folder is expanded, so they apply to the recordings found
    // in it as well as to tracks typed on the command line.
    if (tracks.size() < RenderOptions::fewestVoices)
        return "--voices takes at least " + juce::String (RenderOptions::fewestVoices) + " tracks and an OUTPUT (see --help)";

    if (tracks.size() > RenderOptions::mostVoices)
        return "--voices takes at most " + juce::String (RenderOptions::mostVoices) + " tracks, not " + juce::String (tracks.size())
               + ": mix some of them first";

    options.inputs = tracks;
    options.output = positional.back();

    // Voice numbers start at 1 (the parser refuses 0), so a number equal to the count names the
    // last voice. The bound is only known here, after the folder is expanded, which is why the
    // parser leaves it to this point.
    for (const auto& set : options.voiceSets)
        if (set.voice > options.inputs.size())
            return "--voice-set " + juce::String (set.voice) + ":" + set.id + " names voice " + juce::String (set.voice) + " of "
                   + juce::String (options.inputs.size());

    return {};
}

bool isOption (const juce::String& argument)
{
    // A lone "-" is not an option, so it reaches the explicit refusal of standard input and
    // output. A value that starts with "-" never comes here, because value() takes the next
    // argument without this test, so --loudness -16 works.
    return argument.startsWith ("-") && argument != "-";
}

std::optional<double> numberIn (const juce::String& text, double low, double high)
{
    // The text is trimmed and checked for characters first, so "-1 dB" or "1e3" is refused before
    // it is converted. Both bounds are inclusive: with -20 and 0, "0" and "-20" pass and "0.5"
    // fails.
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-0123456789.") || trimmed.getDoubleValue() < low || trimmed.getDoubleValue() > high)
        return std::nullopt;

    return trimmed.getDoubleValue();
}

// Named delivery targets in LUFS.
std::optional<double> loudnessTargetFor (const juce::String& text)
{
    // Names are matched ignoring case and surrounding spaces, and they are tried before numbers.
    // "audiobook" is not among them, because it is an RMS target that the caller handles itself.
    for (const auto& [name, lufs] : { std::pair { "podcast", -16.0 }, std::pair { "streaming", -14.0 }, std::pair { "broadcast", -23.0 } })
        if (text.trim().equalsIgnoreCase (name))
            return lufs;

    // A number is the fallback, from -70 to -5 inclusive: "-24" gives -24, while "-3" and "loud"
    // give empty.
    return numberIn (text, -70.0, -5.0);
}

// The options that take one number within a range.
struct RangedOption
{
    const char* name;
    const char* unit;
    double lowest, highest;
    // A plain function pointer, not std::function. The captureless lambdas in the table convert to
    // it, which lets the table be static constexpr.
    void (*set) (RenderOptions&, double);
};

const RangedOption* rangedOptionFor (const juce::String& argument)
{
    // The upper bound of --limiter-budget comes from RideChoice, so the parser and the ride
    // chooser use the same limit. The error message for each option is built from the name, unit
    // and bounds in this table.
    static constexpr RangedOption ranged[] = {
        { "--true-peak", "dBTP", -20.0, 0.0, [] (RenderOptions& o, double v) { o.truePeakDbtp = v; } },
        { "--max-lra", "LU", 1.0, 40.0, [] (RenderOptions& o, double v) { o.maxLraLu = v; } },
        { "--limiter-budget", "dB", 0.0, RideChoice::mostLimiterBudgetDb, [] (RenderOptions& o, double v) { o.limiterBudgetDb = v; } },
    };

    for (const auto& option : ranged)
        if (argument == option.name)
            return &option;

    // Null for every other argument, so parseCommandLine goes on to the generic unknown-option
    // test.
    return nullptr;
}
} // namespace

// One pass over the arguments, which returns on the first malformed option. The checks between
// options come after the loop, because options may be given in any order. Last, the positionals
// are laid out by mode: conversation, -o folder, or a single INPUT and OUTPUT.
ParseResult parseCommandLine (const juce::StringArray& arguments)
{
    RenderOptions options;
    std::vector<juce::File> positional;
    // Every file named is resolved here against the working folder at parse time, so later code
    // gets full paths.
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    for (int i = 0; i < arguments.size(); ++i)
    {
        // --name=value as well as --name value, as getopt, ffmpeg and sox users type it.
        const auto attachesValue = arguments[i].startsWith ("--") && arguments[i].containsChar ('=');
        // Only long options take =VALUE. "-j=4" keeps its whole text as the argument and is
        // refused as an unknown option. The value runs from the first '=', so --set=gain=3 gives
        // the argument --set with the value gain=3.
        const auto argument = attachesValue ? arguments[i].upToFirstOccurrenceOf ("=", false, false) : arguments[i];
        auto attached = attachesValue ? std::optional (arguments[i].fromFirstOccurrenceOf ("=", false, false)) : std::nullopt;

        // Takes the =VALUE once, clearing it so the test after the branches can tell it was used.
        // Otherwise it takes the next argument and advances i past it, whatever that argument
        // looks like. It is empty only when the arguments run out.
        const auto value = [&]() -> std::optional<juce::String> {
            if (attached)
                return std::exchange (attached, std::nullopt);

            if (i + 1 >= arguments.size())
                return std::nullopt;

            return arguments[++i];
        };

        const auto fileValue = [&]() -> std::optional<juce::File> {
            if (auto text = value())
                return cwd.getChildFile (*text);

            return std::nullopt;
        };

        // Every option that finds no value returns through this error.
        const auto missing = [&argument] { return ParseResult { std::nullopt, argument + " needs a value" }; };

        // The actions only set a field, and the loop goes on, so the last action given wins and an
        // unknown option still fails even with --help.
        if (argument == "-h" || argument == "--help")
            options.action = RenderOptions::Action::help;
        else if (argument == "--version")
            options.action = RenderOptions::Action::version;
        else if (argument == "--list-presets")
            options.action = RenderOptions::Action::listPresets;
        else if (argument == "--list-parameters")
            options.action = RenderOptions::Action::listParameters;
        else if (argument == "-q" || argument == "--quiet")
            options.quiet = true;
        else if (argument == "--learn")
            options.learn = true;
        else if (argument == "--allow-no-voice")
            options.allowNoVoice = true;
        else if (argument == "--voices")
            options.conversation = true;
        else if (const auto file = fileOptionFor (argument))
        {
            if (auto f = fileValue())
                options.*file = *f;
            else
                return missing();
        }
        else if (argument == "-j" || argument == "--jobs")
        {
            const auto text = value();

            if (! text)
                return missing();

            // Only digits are allowed, so "-1", "4.0" and "" are refused before the inclusive 1 to
            // 256 bound is checked.
            if (! text->containsOnly ("0123456789") || text->getIntValue() < 1 || text->getIntValue() > 256)
                return { std::nullopt, "-j takes a whole number from 1 to 256, not '" + *text + "'" };

            options.jobs = text->getIntValue();
        }
        else if (argument == "--preset")
        {
            // The preset is kept as typed, name or index alike. It is not checked here.
            if (auto text = value())
                options.preset = *text;
            else
                return missing();
        }
        else if (argument == "--set")
        {
            const auto text = value();

            if (! text)
                return missing();

            // An '=' and a non-empty ID are required, while the value may be empty. Repeated --set
            // options are appended in order, and the value keeps anything after the first '=':
            // "mode = Read" gives mode and Read.
            if (! text->contains ("=") || text->upToFirstOccurrenceOf ("=", false, false).trim().isEmpty())
                return { std::nullopt, "--set takes ID=VALUE, not '" + *text + "'" };

            options.sets.emplace_back (text->upToFirstOccurrenceOf ("=", false, false).trim(),
                                       text->fromFirstOccurrenceOf ("=", false, false).trim());
        }
        else if (argument == "--voice-set")
        {
            const auto text = value();

            if (! text)
                return missing();

            const auto voice = text->upToFirstOccurrenceOf (":", false, false).trim();
            const auto set = text->fromFirstOccurrenceOf (":", false, false);

            // "2:gain=3" gives voice 2, ID gain and value 3. "0:gain=3", "x:gain=3" and "2:gain"
            // are refused. Whether voice 2 exists is checked only in takeConversation.
            if (voice.isEmpty() || ! voice.containsOnly ("0123456789") || voice.getIntValue() < 1 || ! set.contains ("=")
                || set.upToFirstOccurrenceOf ("=", false, false).trim().isEmpty())
                return { std::nullopt, "--voice-set takes N:ID=VALUE (the Nth voice, from 1), not '" + *text + "'" };

            options.voiceSets.push_back ({ static_cast<std::size_t> (voice.getIntValue()), set.upToFirstOccurrenceOf ("=", false, false).trim(),
                                           set.fromFirstOccurrenceOf ("=", false, false).trim() });
        }
        else if (argument == "--format")
        {
            const auto text = value();

            if (! text)
                return missing();

            // The format is lowercased, so FLAC is accepted. It is checked by building a file name
            // with that extension, so --format accepts exactly the extensions that isWrittenFormat
            // accepts for an OUTPUT.
            options.format = text->toLowerCase();

            if (! RenderOptions::isWrittenFormat (juce::File ("/x." + options.format)))
                return { std::nullopt, "--format takes wav, flac, mp3, m4a or opus, not '" + *text + "'" };
        }
        else if (argument == "--vbr")
        {
            const auto text = value();

            if (! text)
                return missing();

            // V2 as LAME and the guides write it, or 2.
            const auto level = text->startsWithIgnoreCase ("v") ? text->substring (1) : *text;

            // After an optional V, exactly one digit must remain, so V0 to V9 pass and "V10" or ""
            // fail.
            if (level.length() != 1 || ! level.containsOnly ("0123456789"))
                return { std::nullopt, "--vbr takes LAME's V level, V0 (best) to V9 (smallest), not '" + *text + "'" };

            options.vbrLevel = level.getIntValue();
        }
        else if (argument == "--no-metadata")
        {
            options.keepMetadata = false;
        }
        else if (argument == "--bitrate")
        {
            const auto text = value();

            if (! text)
                return missing();

            // 128k, as ffmpeg writes it and podcast guides copy it, is 128.
            const auto digits = text->endsWithIgnoreCase ("k") ? text->dropLastCharacters (1) : *text;
            const auto kbps = digits.getIntValue();

            // The bounds are inclusive: 8 and 320 pass, 7 and 321 fail.
            if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || kbps < 8 || kbps > 320)
                return { std::nullopt, "--bitrate takes kbit/s from 8 to 320, not '" + *text + "'" };

            options.bitrateKbps = kbps;
        }
        else if (argument == "--loudness")
        {
            const auto text = value();

            if (! text)
                return missing();

            // Both flags are set afresh on each --loudness, so a later one replaces an earlier
            // one. For audiobook, loudnessLufs holds the RMS target in dB, not a loudness in LUFS.
            options.audiobook = text->trim().equalsIgnoreCase ("audiobook");
            options.podcast = text->trim().equalsIgnoreCase ("podcast");
            options.loudnessLufs = options.audiobook ? std::optional (RenderOptions::audiobookRmsDb) : loudnessTargetFor (*text);

            if (! options.loudnessLufs)
                return { std::nullopt, "--loudness takes LUFS from -70 to -5, or podcast, streaming, broadcast or audiobook, not '" + *text + "'" };
        }
        else if (const auto* ranged = rangedOptionFor (argument))
        {
            const auto text = value();

            if (! text)
                return missing();

            // Used for every option in the ranged table. Its refusal states the option's unit and
            // bounds as the table gives them.
            const auto number = numberIn (*text, ranged->lowest, ranged->highest);

            if (! number)
                return { std::nullopt, argument + " takes " + ranged->unit + " from " + juce::String (ranged->lowest) + " to "
                                           + juce::String (ranged->highest) + ", not '" + *text + "'" };

            ranged->set (options, *number);
        }
        else if (isOption (argument))
            return { std::nullopt, "unknown option " + argument + " (see --help)" };
        else if (argument == "-")
            return { std::nullopt, "'-' (standard input or output) is not taken: tolvane-render reads and writes files, and needs their length" };
        else
            positional.push_back (cwd.getChildFile (argument));

        // Attached is still set only if the branch took no value, as with --quiet=1 or
        // --learn=yes, which are refused rather than ignored.
        if (attached)
            return { std::nullopt, argument + " takes no value, not '" + *attached + "'" };
    }

    // Help, version and the lists skip every later check, so they work even when the rest of the
    // command line is incomplete or contradictory.
    if (options.action != RenderOptions::Action::render)
        return { options, {} };

    // These checks come after the loop because each pair of options may be given in either order.
    if (options.vbrLevel && options.bitrateKbps)
        return { std::nullopt, "--vbr and --bitrate exclude each other: an MP3 has a V level or a bit rate" };

    if (options.vbrLevel && options.audiobook)
        return { std::nullopt, "--vbr cannot make an audiobook: the stores take MP3 at a constant bit rate" };

    if (options.bitrateKbps && options.audiobook && *options.bitrateKbps < RenderOptions::audiobookLowestKbps)
        return { std::nullopt, "--bitrate " + juce::String (*options.bitrateKbps) + " cannot make an audiobook: the stores take MP3 at "
                                   + juce::String (RenderOptions::audiobookLowestKbps) + " kbit/s or more" };

    if (options.allowNoVoice && ! options.loudnessLufs)
        return { std::nullopt, "--allow-no-voice goes with --loudness: only a delivery is refused for want of a voice" };

    if (options.maxLraLu && ! options.loudnessLufs)
        return { std::nullopt, "--max-lra goes with --loudness: the range is that of a delivered file" };

    if (options.maxLraLu && options.rideAutomationFile != juce::File())
        return { std::nullopt, "--max-lra cannot go with --ride-automation: a lane played back is not a ride that can be chosen or measured ahead" };

    // The default ceiling applies only when --loudness is given without --true-peak:
    // audiobookPeakDb for audiobooks, -1 dBTP otherwise. A --true-peak given without --loudness is
    // kept as typed.
    if (options.loudnessLufs && ! options.truePeakDbtp)
        options.truePeakDbtp = options.audiobook ? RenderOptions::audiobookPeakDb : -1.0;

    // Any one of these three leads into takeConversation, which itself refuses --music or
    // --voice-set given without --voices.
    if (options.conversation || options.music != juce::File() || ! options.voiceSets.empty())
    {
        if (auto problem = takeConversation (options, positional); problem.isNotEmpty())
            return { std::nullopt, problem };
    }
    else if (options.outputFolder != juce::File())
    {
        if (positional.empty())
            return { std::nullopt, "no input given (see --help)" };

        // With -o, every positional is an input and output stays empty, because each output is
        // named after its input inside the folder.
        options.inputs = positional;
    }
    else
    {
        if (options.format.isNotEmpty())
            return { std::nullopt, "--format goes with -o OUTDIR; a single OUTPUT's name says its format" };

        // The single form takes exactly two positionals, and its error tells too few from too
        // many.
        if (positional.size() != 2)
            return { std::nullopt, positional.size() < 2 ? "give an INPUT and an OUTPUT, or -o OUTDIR and INPUTs (see --help)"
                                                         : "several inputs need -o OUTDIR (see --help)" };

        options.inputs = { positional[0] };
        options.output = positional[1];
    }

    // Whatever checkFilesToWrite refuses is passed on as a usage error, before any file is
    // rendered.
    if (auto problem = options.checkFilesToWrite(); problem.isNotEmpty())
        return { std::nullopt, problem };

    return { options, {} };
}

} // namespace vr::render
