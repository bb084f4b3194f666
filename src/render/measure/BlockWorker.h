// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <thread>

namespace vr::render
{

// Runs work over blocks of audio on a thread of its own, so that measuring or keeping one block
// overlaps the making of the next: the loudness search's second core. Blocks are copied into a
// small ring of slots (the framework's AbstractFifo); push() waits while every slot is taken.
class BlockWorker
{
public:
    // Returns false when it failed: the worker then stops taking blocks.
    using Work = std::function<bool (const float* const* channels, int numChannels, int numSamples)>;

    BlockWorker (int numChannels, int maxBlockSize, Work work);
    ~BlockWorker();

    BlockWorker (const BlockWorker&) = delete;
    BlockWorker& operator= (const BlockWorker&) = delete;

    // False once the work has failed.
    [[nodiscard]] bool push (const float* const* channels, int numSamples);

    // Waits until every block pushed is done; true when the work never failed.
    [[nodiscard]] bool finish();

private:
    void run();

    static constexpr int numSlots = 16;

    const int channels;
    Work work;
    juce::AudioBuffer<float> slots;
    std::array<int, numSlots> lengths {};
    juce::AbstractFifo fifo { numSlots };
    juce::WaitableEvent blockReady, slotFreed;
    std::atomic<bool> finishing { false }, failed { false };
    std::thread thread;
};

} // namespace vr::render
