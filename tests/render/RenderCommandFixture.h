// SPDX-License-Identifier: AGPL-3.0-or-later
// Runs the built tolvane-render as a user would: the program started with its standard error kept,
// in a folder of its own per test.
#pragma once

#include "TestSignals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <ebur128.h>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace vr::test
{
struct Outcome
{
    int exitCode = -1;
    std::string err;
};

// Starts the program with its standard error going to a file; the optional limit caps the size
// of any file it writes, as a full disk would.
inline pid_t start (const std::vector<std::string>& arguments, const fs::path& errorLog, std::optional<rlim_t> fileSizeLimit = {})
{
    std::fflush (stdout); // or the child would write the parent's buffered output again
    const auto pid = fork();

    if (pid == 0)
    {
        if (fileSizeLimit)
        {
            const rlimit limit { *fileSizeLimit, *fileSizeLimit };
            setrlimit (RLIMIT_FSIZE, &limit);
        }

        if (auto* log = std::freopen (errorLog.c_str(), "w", stderr); log == nullptr)
            _exit (127);

        std::freopen ("/dev/null", "w", stdout);
        std::vector<char*> argv { const_cast<char*> (TOLVANE_RENDER_PROGRAM) };

        for (const auto& a : arguments)
            argv.push_back (const_cast<char*> (a.c_str()));

        argv.push_back (nullptr);
        execv (TOLVANE_RENDER_PROGRAM, argv.data());
        _exit (127);
    }

    return pid;
}

inline int waitFor (pid_t pid)
{
    int status = 0;
    waitpid (pid, &status, 0);
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

inline std::string contents (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class RenderCommand : public testing::Test
{
protected:
    fs::path folder = fs::temp_directory_path() / ("tolvane-render-test-" + std::to_string (getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());

    void SetUp() override { fs::create_directories (folder); }
    void TearDown() override { fs::remove_all (folder); }

    Outcome run (const std::vector<std::string>& arguments, std::optional<rlim_t> fileSizeLimit = {})
    {
        const auto log = folder / "stderr.txt";
        Outcome result;
        result.exitCode = waitFor (start (arguments, log, fileSizeLimit));
        result.err = contents (log);
        fs::remove (log);
        return result;
    }

    std::string path (const std::string& name) const { return (folder / name).string(); }

    std::string speechFile (const std::string& name, double seconds, int channels = 1, double rate = 48000.0)
    {
        std::vector<std::vector<float>> signal;

        for (int ch = 0; ch < channels; ++ch)
            signal.push_back (vr::test::speechLike (static_cast<std::uint32_t> (3 + ch), rate, static_cast<std::size_t> (seconds * rate)));

        vr::test::writeFloatWav (path (name), signal, rate);
        return path (name);
    }

    std::vector<std::string> filesInFolder() const
    {
        std::vector<std::string> names;

        for (const auto& entry : fs::directory_iterator (folder))
            names.push_back (entry.path().filename().string());

        std::sort (names.begin(), names.end());
        return names;
    }
};

struct Loudness
{
    double integratedLufs = 0.0, truePeakDbtp = 0.0, loudnessRangeLu = 0.0;
};

// The field's own meter, independent of the program's measuring code paths.
inline Loudness measureWithLibebur128 (const vr::test::FloatWav& wav)
{
    const auto channels = static_cast<unsigned> (wav.channels.size());
    auto* state = ebur128_init (channels, static_cast<unsigned long> (wav.sampleRate), EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    const auto frames = wav.channels.front().size();
    std::vector<float> interleaved (frames * channels);

    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t ch = 0; ch < channels; ++ch)
            interleaved[i * channels + ch] = wav.channels[ch][i];

    ebur128_add_frames_float (state, interleaved.data(), frames);
    Loudness result;
    ebur128_loudness_global (state, &result.integratedLufs);
    ebur128_loudness_range (state, &result.loudnessRangeLu);
    double peak = 0.0;

    for (unsigned ch = 0; ch < channels; ++ch)
    {
        double channelPeak = 0.0;
        ebur128_true_peak (state, ch, &channelPeak);
        peak = std::max (peak, channelPeak);
    }

    result.truePeakDbtp = 20.0 * std::log10 (peak);
    ebur128_destroy (&state);
    return result;
}

// The number after "key": in a report, from a position on; NaN where there is none.
inline double numberAfter (const std::string& report, const std::string& key, std::size_t from = 0)
{
    const auto at = report.find ("\"" + key + "\": ", from);
    return at == std::string::npos ? std::nan ("") : std::atof (report.c_str() + at + key.size() + 4);
}
} // namespace vr::test
