// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>

namespace vr::render
{

// Rides a conversation's voices block after block on two cores: each voice's ride depends on the
// tracks alone, never on another voice's ride, so the voices of odd index ride on a thread of
// their own while the calling thread rides the others, and each block's rides start and end
// together. On one core, or with one voice, all ride on the calling thread.
class VoiceRiders
{
public:
    using Ride = std::function<void (std::size_t voice)>;

    VoiceRiders (std::size_t numVoices, Ride ride);
    ~VoiceRiders();

    VoiceRiders (const VoiceRiders&) = delete;
    VoiceRiders& operator= (const VoiceRiders&) = delete;

    // Rides every voice once and returns when all are done.
    void rideAll();

private:
    void rideEveryOther (std::size_t first);
    void runHelper();

    const std::size_t voices;
    const Ride ride;
    juce::WaitableEvent start, done;
    std::atomic<bool> stopping { false };
    std::thread helper;
};

} // namespace vr::render
