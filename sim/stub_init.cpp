// TEMPORARY STUB until module linking is built.
#include "init.h"

md md_veruve = {{K_MD, 0, "veruve", nullptr, nullptr, nullptr}};
