// The C++ side of bad_member.vez: its second member is a long, not a double.
#include "module_tables.h"

struct fixture_rec {
    int count;
    long mean;
};
fixture_rec fixture_value;

#include "bad_member_tables.inc"
