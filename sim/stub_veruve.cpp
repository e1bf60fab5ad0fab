// TEMPORARY STUB until the run-time-library module is built.
#include "init.h"
md md_veruve = {{K_MD, HD_LIBRARY, "veruve", nullptr, nullptr, nullptr}};
