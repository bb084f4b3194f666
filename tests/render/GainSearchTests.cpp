// SPDX-License-Identifier: AGPL-3.0-or-later
#include "GainSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

using vr::render::GainSearch;

namespace
{
// Where a search lands on a limiter whose share of the loudness grows with the gain as `loss` says:
// the gain it settles on and how many measurements it took, or nothing when it gave up.
struct Landing
{
    std::optional<double> gainDb;
    int measurements = 0;
};

Landing search (double rideLufs, double targetLufs, const std::function<double (double)>& loss)
{
    GainSearch gains (rideLufs, targetLufs);
    std::optional<double> gain = gains.firstGainDb();

    for (int measured = 1; gain; ++measured)
    {
        const auto delivered = rideLufs + *gain - loss (*gain);

        if (gains.isMet (delivered))
            return { gain, measured };

        gains.record (*gain, delivered);
        gain = gains.next();
    }

    return {};
}
} // namespace

TEST (GainSearch, MeetsTheTargetWhateverTheLimitersShare)
{
    struct Case
    {
        const char* name;
        double linearGainDb;
        std::function<double (double)> loss;
        int mostMeasurements; // the first, unwritten, and the renders
    };

    // Shares as speech gives them at -16, -14 and -12 LUFS under -1 dBTP (0.07, 0.44 and 1.2 LU at
    // the first gain): the first two meet the target with the first render. And one that grows in
    // a straight line, which the model misjudges.
    const Case cases[] = {
        { "a small share", 2.0, [] (double g) { return 0.07 * std::exp (1.0 * (g - 2.0)); }, 2 },
        { "a larger share", 4.0, [] (double g) { return 0.44 * std::exp (0.6 * (g - 4.0)); }, 2 },
        { "a share over a LU", 6.0, [] (double g) { return 1.2 * std::exp (0.3 * (g - 6.0)); }, 4 },
        { "a straight line", 4.0, [] (double g) { return 0.1 * g; }, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto landing = search (-16.0 - c.linearGainDb, -16.0, c.loss);
        ASSERT_TRUE (landing.gainDb.has_value());
        EXPECT_LE (landing.measurements, c.mostMeasurements);
    }
}

TEST (GainSearch, GivesUpWhereTheLimiterWouldTakeTooMuch)
{
    // Past 3 dB above the linear gain the limiter holds everything: no gain reaches the target.
    const auto landing = search (-20.0, -16.0, [] (double g) { return std::max (0.0, g - 3.0) + 0.5; });
    EXPECT_FALSE (landing.gainDb.has_value());

    GainSearch gains (-20.0, -16.0);
    gains.record (4.0 + GainSearch::maxLimiterShareDb, -17.0);
    EXPECT_FALSE (gains.next().has_value()) << "at the most gain allowed and still short";
}
