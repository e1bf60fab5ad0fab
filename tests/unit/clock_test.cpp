// Periodic clocks: angles at a time and delays to an angle, with the period
// and period-count errors.
#include <gtest/gtest.h>

#include "clock.h"
#include "microtask.h"

TEST(Clock, Pclock) {
    struct {
        double iphase, period, t, angle;
    } cases[] = {
        {0, 24, 30, 90},     {350, 10, 1, 26},     {0, 24, 0, 0},     {0, 24, 24, 0},
        {90, 24, 18, 0},     {-90, 24, 0, 270},    {720, 24, 6, 90},  {-450, 24, 12, 90},
        {359, 1, 0.5, 179},  {10, 24, -6, 280},    {-350, 24, -1, 355},
    };
    for (auto &c : cases) {
        double a = pclock(c.iphase, c.period, c.t);
        EXPECT_DOUBLE_EQ(a, c.angle) << c.iphase << " " << c.period << " " << c.t;
        EXPECT_GE(a, 0.0);
        EXPECT_LT(a, 360.0);
    }
    // a tiny negative angle must not come back as a full turn
    double a = pclock(-1e-15, 24, 0);
    EXPECT_GE(a, 0.0);
    EXPECT_LT(a, 360.0);
}

TEST(Clock, Sclock) {
    struct {
        double now, iphase, period, nphase;
        int periods;
        double delay;
    } cases[] = {
        {30, 0, 24, 90, 0, 0},  {31, 0, 24, 90, 0, 23}, {25, 0, 24, 90, 2, 53},
        {0, 0, 24, 0, 1, 24},   {5, 90, 24, 90, 0, 19}, {0, 90, 24, 0, 0, 18},
        {0, 0, 24, 450, 0, 6},  {0, 0, 24, -270, 0, 6}, {10, 0, 24, 720, 0, 14},
    };
    for (auto &c : cases) {
        g_tm_current = c.now;
        EXPECT_DOUBLE_EQ(sclock(c.iphase, c.period, c.nphase, c.periods), c.delay)
            << c.now << " " << c.nphase;
    }
    g_tm_current = 0;
}

// Instants a model computes land on the target angle only within rounding:
// the delay is then 0 (plus the whole periods asked for), never nearly a
// whole period; an instant really past the angle still waits for the next.
TEST(Clock, SclockAtTheAngleWithinRounding) {
    g_tm_current = 0.1 + 0.2;  // 0.30000000000000004; 90 degrees of 1.2 is 0.3
    EXPECT_EQ(sclock(0, 1.2, 90, 0), 0.0);
    EXPECT_EQ(sclock(0, 1.2, 90, 2), 2 * 1.2);
    for (int j = 0; j < 200; j++) {
        g_tm_current = 1.2 * j + 0.3;
        double r = sclock(0, 1.2, 90, 0);
        EXPECT_GE(r, 0.0) << j;
        EXPECT_LT(r, 1e-12) << j;
    }
    g_tm_current = 0.3 + 1e-9;
    EXPECT_NEAR(sclock(0, 1.2, 90, 0), 1.2 - 1e-9, 1e-15);
    g_tm_current = 0;
}

TEST(Clock, Errors) {
    EXPECT_EXIT(pclock(0, 0, 1), testing::ExitedWithCode(1), "pclock: invalid clock period");
    EXPECT_EXIT(pclock(0, -5, 1), testing::ExitedWithCode(1), "pclock: invalid clock period");
    EXPECT_EXIT(sclock(0, 0, 90, 0), testing::ExitedWithCode(1), "sclock: invalid clock period");
    EXPECT_EXIT(sclock(0, 24, 90, -1), testing::ExitedWithCode(1),
                "sclock: invalid clock n_periods");
}
