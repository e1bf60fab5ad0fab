// The C++ side of bad_signature.vez: its first parameter is a long.
#include "module_tables.h"

int fixture_scale(long factor, double value) { return (int)(factor * value); }

#include "bad_signature_tables.inc"
