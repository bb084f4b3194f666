/*
 * Checks that a RiderEngine prepared at 48 kHz reports an observation capacity of 18.
 */
#include "RiderEngine.h"

#include <gtest/gtest.h>

TEST (Smoke, EnginePrepares)
{
    vr::dsp::RiderEngine engine;
    engine.prepare (48000.0, 512, 2);
    EXPECT_EQ (engine.getObservationCapacity(), 18u);
}
