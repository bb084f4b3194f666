// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "FileRenderer.h"
#include "PluginProcessor.h"

#include <atomic>
#include <memory>

// An export in the background: a thread of its own ("Tolvane file render") renders the player's
// file through a private processor loaded with a copy of the live state, always riding and never
// bypassed, and publishes its state, progress and error as atomics for the editor's timer.
class FileRenderJob final : private juce::Thread
{
public:
    enum class State : int
    {
        running = 0,
        done = 1,
        failed = 2,
        cancelled = 3
    };

    // Opens the render and starts the thread; a failed open gives a failed job with no thread.
    [[nodiscard]] static std::unique_ptr<FileRenderJob> start (TolvaneProcessor& live, const juce::File& input,
                                                               const juce::File& destination);

    // Stops a running render (waiting up to 10 s), which removes its unfinished file.
    ~FileRenderJob() override;

    // The destination with the extension ".wav" (kept when it already is, in any letter case).
    [[nodiscard]] static juce::File withWavExtension (const juce::File& destination);

    // Asks the render to stop after the current block.
    void cancel() { signalThreadShouldExit(); }

    [[nodiscard]] State getState() const noexcept { return static_cast<State> (state.load()); }
    [[nodiscard]] double getProgress() const noexcept { return progress.load(); }
    [[nodiscard]] FileRenderer::Error getError() const noexcept { return static_cast<FileRenderer::Error> (error.load()); }
    [[nodiscard]] const juce::File& getOutput() const noexcept { return output; }
    [[nodiscard]] bool isRendering() const { return isThreadRunning(); }

private:
    explicit FileRenderJob (const juce::File& outputFile);
    void run() override;
    void finish (FileRenderer::Error outcome);

    static constexpr int stopTimeoutMs = 10000;

    const juce::File output;
    TolvaneProcessor processor;
    FileRenderer renderer { processor };
    std::atomic<int> state { static_cast<int> (State::running) };
    std::atomic<double> progress { 0.0 };
    std::atomic<int> error { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileRenderJob)
};
