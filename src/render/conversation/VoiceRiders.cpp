// SPDX-License-Identifier: AGPL-3.0-or-later
#include "VoiceRiders.h"

namespace vr::render
{

// The helper thread starts only with two or more voices and more than one reported core; otherwise
// helper stays unjoinable and rideAll rides every voice on the calling thread.
VoiceRiders::VoiceRiders (std::size_t numVoices, Ride r) : voices (numVoices), ride (std::move (r))
{
    if (voices > 1 && std::thread::hardware_concurrency() > 1)
        helper = std::thread ([this] { runHelper(); });
}

VoiceRiders::~VoiceRiders()
{
    if (! helper.joinable())
        return;

    // stopping is set before start is signalled, so the woken helper sees it and returns instead
    // of riding another round.
    stopping.store (true);
    start.signal();
    helper.join();
}

void VoiceRiders::rideAll()
{
    if (! helper.joinable())
    {
        for (std::size_t i = 0; i < voices; ++i)
            ride (i);

        return;
    }

    start.signal();
    rideEveryOther (0);
    // Waiting on done keeps rideAll from returning before the helper has ridden the odd voices.
    done.wait();
}

void VoiceRiders::rideEveryOther (std::size_t first)
{
    for (auto i = first; i < voices; i += 2)
        ride (i);
}

void VoiceRiders::runHelper()
{
    for (;;)
    {
        start.wait();

        if (stopping.load())
            return;

        rideEveryOther (1);
        done.signal();
    }
}

} // namespace vr::render
