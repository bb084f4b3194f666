// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace vr
{

// Copies the ride gain into the `ride` parameter while the transport plays, inside one change
// gesture per stretch of playback, so the host can record the ride as automation. The audio
// thread only stores the value and the flag; every parameter call is made from this timer on the
// message thread.
class RideAutomationBridge final : private juce::Timer
{
public:
    explicit RideAutomationBridge (juce::RangedAudioParameter& rideParameter);
    ~RideAutomationBridge() override;

    // Audio thread, after each block: the gain to write (dB) and whether writing is wanted.
    void setRideValue (float gainDb) noexcept { rideValue.store (gainDb, std::memory_order_relaxed); }
    void setWriting (bool shouldWrite) noexcept { writing.store (shouldWrite, std::memory_order_relaxed); }

    [[nodiscard]] bool isGestureOpen() const noexcept { return gestureOpen; }

    // One tick of the 10 ms timer; public so tests can drive it without waiting.
    void tick();

private:
    void timerCallback() override { tick(); }
    void write();

    juce::RangedAudioParameter& parameter;
    std::atomic<float> rideValue { 0.0f };
    std::atomic<bool> writing { false };
    bool gestureOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RideAutomationBridge)
};

} // namespace vr
