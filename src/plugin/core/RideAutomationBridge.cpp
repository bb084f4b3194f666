// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RideAutomationBridge.h"

namespace vr
{

namespace
{
// A host stamps a written value with the time it arrives, so the value's age is the lane's lag:
// at 33 ms Ardour's lane lay 16 ms behind the ride, at 10 ms within 5 ms.
constexpr int tickMs = 10;
} // namespace

RideAutomationBridge::RideAutomationBridge (juce::RangedAudioParameter& rideParameter) : parameter (rideParameter)
{
    startTimer (tickMs);
}

RideAutomationBridge::~RideAutomationBridge()
{
    stopTimer();

    if (gestureOpen)
    {
        parameter.endChangeGesture();
        gestureOpen = false;
    }
}

void RideAutomationBridge::tick()
{
    const auto wanted = writing.load (std::memory_order_relaxed);

    if (wanted != gestureOpen)
    {
        if (! wanted)
        {
            parameter.endChangeGesture();
            gestureOpen = false;
            return;
        }

        parameter.beginChangeGesture();
        gestureOpen = true;
    }

    if (wanted)
        write();
}

void RideAutomationBridge::write()
{
    // convertTo0to1 also limits the gain to the parameter's range.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (rideValue.load (std::memory_order_relaxed)));
}

} // namespace vr
