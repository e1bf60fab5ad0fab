// Periodic clocks on top of the simulation clock.
#pragma once

double pclock(double iphase, double period, double clock_time);
double sclock(double iphase, double period, double nphase, int periods);
