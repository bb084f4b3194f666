// Runs the built tolvane-render as a user would and checks its exit codes, messages and files.

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
struct Outcome
{
    int exitCode = -1;
    std::string err;
};

// Starts the program with its standard error going to a file; the optional limit caps the size
// of any file it writes, as a full disk would.
pid_t start (const std::vector<std::string>& arguments, const fs::path& errorLog, std::optional<rlim_t> fileSizeLimit = {})
{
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

int waitFor (pid_t pid)
{
    int status = 0;
    waitpid (pid, &status, 0);
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

std::string contents (const fs::path& path)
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

    std::string speechFile (const std::string& name, double seconds, int channels = 1)
    {
        std::vector<std::vector<float>> signal;

        for (int ch = 0; ch < channels; ++ch)
            signal.push_back (vr::test::speechLike (static_cast<std::uint32_t> (3 + ch), 48000.0, static_cast<std::size_t> (seconds * 48000.0)));

        vr::test::writeFloatWav (path (name), signal, 48000.0);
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
} // namespace

TEST_F (RenderCommand, AnswersEachKindOfMistakeWithAClearMessageAndTheRightCode)
{
    const auto take = speechFile ("take.wav", 1.0);
    const auto surround = path ("surround.wav");
    vr::test::writeFloatWav (surround, std::vector<std::vector<float>> (6, std::vector<float> (4800, 0.1f)), 48000.0);
    std::ofstream (path ("notes.wav")) << "not audio at all";
    std::ofstream (path ("empty.wav"));
    fs::create_directories (folder / "a folder.wav");
    std::ofstream (path ("plain-file")) << "x";

    // A header that promises far more samples than the file holds.
    auto lying = contents (take);
    lying.resize (lying.size() / 2);
    std::ofstream (path ("truncated.wav"), std::ios::binary) << lying;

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
        { "missing input", { path ("gone.wav"), path ("o.wav") }, 1, "could not read as audio: " + path ("gone.wav") },
        { "a folder", { path ("a folder.wav"), path ("o.wav") }, 1, "could not read as audio" },
        { "an empty file", { path ("empty.wav"), path ("o.wav") }, 1, "could not read as audio" },
        { "text named .wav", { path ("notes.wav"), path ("o.wav") }, 1, "could not read as audio" },
        { "truncated", { path ("truncated.wav"), path ("o.wav") }, 1, "the file is shorter than its header says" },
        { "six channels", { surround, path ("o.wav") }, 1, "only mono and stereo inputs are supported, got 6 channels" },
        { "output is the input", { take, path ("TAKE.WAV") }, 1, "the output would overwrite an input" },
        { "unwritable folder", { take, path ("plain-file/o.wav") }, 1, "could not create output directory" },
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
    EXPECT_EQ (filesInFolder(), (std::vector<std::string> { "a folder.wav", "empty.wav", "notes.wav", "plain-file", "surround.wav", "take.wav", "truncated.wav" }));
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

TEST_F (RenderCommand, AFullDiskLeavesNoPartialFileAndTheOlderOutputUntouched)
{
    const auto take = speechFile ("take.wav", 4.0);
    std::ofstream (path ("take (ridden).wav")) << "an older render";

    // About a quarter of the output fits before the file size limit stops the writes.
    const auto result = run ({ take, path ("take (ridden).wav") }, 200000);

    EXPECT_EQ (result.exitCode, 1) << result.err;
    EXPECT_NE (result.err.find ("failed while writing"), std::string::npos) << result.err;
    EXPECT_EQ (contents (path ("take (ridden).wav")), "an older render");
    EXPECT_EQ (filesInFolder(), (std::vector<std::string> { "take (ridden).wav", "take.wav" }));
}

TEST_F (RenderCommand, CtrlCRemovesTheUnfinishedFileAndKeepsTheOlderOne)
{
    const auto take = speechFile ("take.wav", 360.0);
    std::ofstream (path ("out.wav")) << "an older render";

    const auto log = folder / "stderr.txt";
    const auto pid = start ({ "--set", "bloom=100", "--set", "grid=100", take, path ("out.wav") }, log);

    // Interrupt once the render has started writing its temporary file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

    while (filesInFolder().size() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    ASSERT_EQ (filesInFolder().size(), 4u) << "the render never started";
    kill (pid, SIGINT);

    EXPECT_EQ (waitFor (pid), 130) << contents (log);
    fs::remove (log);
    EXPECT_EQ (contents (path ("out.wav")), "an older render");
    EXPECT_EQ (filesInFolder(), (std::vector<std::string> { "out.wav", "take.wav" }));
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
    EXPECT_NE (svg.find ("#B0632B"), std::string::npos); // the gain line

    // The saved state starts another render from the same settings.
    const auto again = run ({ "--state", path ("state.bin"), "--report", path ("again.json"), take, path ("again.wav") });
    ASSERT_EQ (again.exitCode, 0) << again.err;
    EXPECT_NE (contents (path ("again.json")).find ("\"bloom\": 20.0"), std::string::npos);
}
