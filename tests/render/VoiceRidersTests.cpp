// SPDX-License-Identifier: AGPL-3.0-or-later
// The voices of a conversation ridden side by side: every voice once a round, on two threads where
// there are two cores, and each ride's work in the caller's hands when the round returns. The
// threads run races it under ThreadSanitizer.

#include "VoiceRiders.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <thread>
#include <vector>

using vr::render::VoiceRiders;

TEST (VoiceRiders, RidesEveryVoiceOnceARoundAndHandsTheWorkBack)
{
    struct Case
    {
        std::size_t voices, rounds;
    };

    for (const auto [voices, rounds] : { Case { 1, 50 }, Case { 2, 500 }, Case { 3, 500 }, Case { 5, 200 }, Case { 4, 0 } })
    {
        SCOPED_TRACE (testing::Message() << voices << " voices, " << rounds << " rounds");

        // Plain counters: a ride's writes are only safe to read here if the round hands them over.
        std::vector<std::size_t> rides (voices, 0);
        std::vector<std::thread::id> riddenOn (voices);

        {
            VoiceRiders riders (voices, [&] (std::size_t voice) {
                ++rides[voice];
                riddenOn[voice] = std::this_thread::get_id();
            });

            for (std::size_t round = 1; round <= rounds; ++round)
            {
                riders.rideAll();

                for (std::size_t voice = 0; voice < voices; ++voice)
                    ASSERT_EQ (rides[voice], round) << "voice " << voice;
            }
        } // an unused set of riders ends too, its thread joined

        if (rounds > 0 && voices > 1 && std::thread::hardware_concurrency() > 1)
        {
            EXPECT_EQ (riddenOn[0], std::this_thread::get_id());
            EXPECT_NE (riddenOn[1], std::this_thread::get_id()) << "the second voice rides beside the first";
        }
    }
}
