// Periodic clocks on top of the simulation clock: the angle a clock shows at
// a time, and the delay until it next shows a given angle.
#include "clock.h"

#include <algorithm>
#include <cmath>

#include "exception.h"
#include "microtask.h"

double pclock(double iphase, double period, double clock_time) {
    if (!(period > 0.0)) {
        tr_exception(TE_FATAL, "pclock: invalid clock period");
        return 0.0;
    }
    double a = 360.0 * fmod(clock_time, period) / period;
    if (iphase != 0.0) a += (iphase >= 360.0 || iphase <= -360.0) ? fmod(iphase, 360.0) : iphase;
    if (a < 0.0)
        a += 360.0;
    else if (a >= 360.0)
        a -= 360.0;
    // a time before 0 can leave a full turn more; a tiny negative angle
    // plus 360 rounds to 360
    if (a < 0.0) a = fmod(a, 360.0) + 360.0;
    if (a >= 360.0) a -= 360.0;
    return a;
}

double sclock(double iphase, double period, double nphase, int periods) {
    if (!(period > 0.0)) {
        tr_exception(TE_FATAL, "sclock: invalid clock period");
        return 0.0;
    }
    if (periods < 0) {
        tr_exception(TE_FATAL, "sclock: invalid clock n_periods");
        return 0.0;
    }
    double d = nphase - iphase;
    if (d != 0.0) {
        if (d <= -360.0 || d >= 360.0) d = fmod(d, 360.0);
        if (d < 0.0) d += 360.0;
        d = d * period / 360.0;
    }
    double now = fmod(g_tm_current, period);
    if (now < 0.0) now += period;  // a clock before time 0
    double r = d - now;
    if (r < 0.0) {
        r += period;
        // a clock at nphase but for the rounding of the instant shows it now,
        // it does not wait nearly a whole period
        double scale = std::max(period, std::fabs(g_tm_current));
        if (period - r <= 4.0 * (std::nextafter(scale, INFINITY) - scale)) r = 0.0;
    }
    return periods * period + r;
}
