// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LoudnessDelivery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int window = 19200; // 400 ms
} // namespace

// The report sets the delivery limiter's time against the windows where the recording is voiced:
// the time is counted to the output's windows, past the stage's delay, whatever the blocks, and
// only the windows marked count; all marked, it is the whole time.
TEST (LoudnessDelivery, CountsTheLimitersTimeToTheOutputsWindows)
{
    vr::render::LoudnessDelivery delivery (12.0, -1.0);
    const auto stage = delivery.stageFor (rate, 1);
    constexpr juce::int64 processorDelay = 256;
    delivery.countLimitingPerWindow (window / rate, processorDelay + stage.latency);

    // Six windows of output, quiet but for a loud burst 7000 samples into the third.
    const auto delay = processorDelay + stage.latency;
    constexpr int burstStart = 2 * window + 7000;
    std::vector<float> signal (static_cast<std::size_t> (delay + 6 * window), 0.001f);

    for (int i = 0; i < 4800; ++i)
        signal[static_cast<std::size_t> (processorDelay + burstStart + i)] = 0.5f * static_cast<float> (std::sin (2.0 * std::numbers::pi * 440.0 * i / rate));

    for (std::size_t start = 0; start < signal.size();)
    {
        const auto n = std::min<std::size_t> (3001, signal.size() - start);
        float* channels[] = { signal.data() + start };
        stage.process (channels, 1, static_cast<int> (n));
        start += n;
    }

    const auto whole = delivery.limitedSeconds();
    ASSERT_GT (whole, 0.05);

    // Nothing before the burst's window; in it, from the burst on (the limiter's lookahead
    // earlier at most) to the window's end; the rest after it.
    EXPECT_EQ (delivery.limitedSecondsWithin ({ true, true }), 0.0);
    const auto inTheBurstsWindow = delivery.limitedSecondsWithin ({ false, false, true });
    const auto fromTheBurst = (3 * window - burstStart) / rate;
    EXPECT_GE (inTheBurstsWindow, fromTheBurst);
    EXPECT_LE (inTheBurstsWindow, fromTheBurst + static_cast<double> (stage.latency) / rate);
    EXPECT_DOUBLE_EQ (delivery.limitedSecondsWithin (std::vector<bool> (7, true)), whole);
}
