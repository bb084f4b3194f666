// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FileRenderJob.h"

#include "ParameterIds.h"

FileRenderJob::FileRenderJob (const juce::File& outputFile) : juce::Thread ("Tolvane file render"), output (outputFile) {}

FileRenderJob::~FileRenderJob()
{
    // stopThread asks the thread to exit, so the progress callback returns false and the render
    // ends as cancelled; the wait is capped at stopTimeoutMs (10 s).
    stopThread (stopTimeoutMs);
}

juce::File FileRenderJob::withWavExtension (const juce::File& destination)
{
    if (destination.getFileExtension().equalsIgnoreCase (".wav"))
        return destination;

    return destination.withFileExtension (".wav");
}

std::unique_ptr<FileRenderJob> FileRenderJob::start (TolvaneProcessor& live, const juce::File& input, const juce::File& destination)
{
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<FileRenderJob> job (new FileRenderJob (withWavExtension (destination)));

    juce::MemoryBlock state;
    // The live state goes through its serialised form, so the job's processor holds its own copy
    // and later live changes do not reach the render.
    live.getStateInformation (state);
    job->processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    // An export always computes the ride and is never bypassed, whatever the live plug-in shows.
    for (const auto* id : { vr::ids::mode, vr::ids::bypass })
        if (auto* parameter = job->processor.getValueTreeState().getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (0.0f));

    // An empty sidechain file means the render runs with no sidechain.
    if (const auto opened = job->renderer.open (input, {}, job->output); ! opened.ok())
    {
        // A failed open still returns a job, already failed and with no thread, so the caller
        // reads its error like any other outcome.
        job->finish (opened.error);
        return job;
    }

    job->startThread();
    return job;
}

void FileRenderJob::run()
{
    const auto result = renderer.process ([this] (double fraction) {
        // Written on the render thread after each block and read through the atomic by the
        // editor's timer.
        progress = fraction;
        return ! threadShouldExit();
    });

    finish (result.error);
}

void FileRenderJob::finish (FileRenderer::Error outcome)
{
    // The error is stored before the state, so a reader that sees a finished state finds the
    // matching error.
    error = static_cast<int> (outcome);

    if (outcome == FileRenderer::Error::none)
        state = static_cast<int> (State::done);
    else if (outcome == FileRenderer::Error::cancelled)
        state = static_cast<int> (State::cancelled);
    else
        state = static_cast<int> (State::failed);
}
