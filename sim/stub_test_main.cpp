// TEMPORARY STUB until the unit-test main is built: runs the tests with an
// empty calendar.
#include <gtest/gtest.h>

#include "ev_hash.h"

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    ev_init();
    return RUN_ALL_TESTS();
}
