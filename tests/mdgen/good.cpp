// The C++ side of good.vez.
#include "module_tables.h"

struct fixture_rec {
    int count;
    double mean;
};
fixture_rec fixture_value;
int fixture_scale(int factor, double value) { return (int)(factor * value); }

#include "good_tables.inc"
