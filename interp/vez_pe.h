// Printing values by type.
#pragma once

struct ty;
struct id;

// The valid "print" method of an object type (the identifier given, else
// its member named print), or null after a warning about its interface.
id *pe_custom_print(ty *t, id *method);
