<<<<<<< HEAD
// TEMPORARY STUB until the run-time-library module is built.
#include "init.h"
md md_veruve = {{K_MD, HD_LIBRARY, "veruve", nullptr, nullptr, nullptr}};
=======
// TEMPORARY STUB until the run-time-library module is built: its descriptor
// only (a library module that imports itself).
#include "init.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

static md *veruve_imports[1] = {&md_veruve};
md md_veruve = {
    .h = {K_MD, HD_LIBRARY, "veruve", nullptr, nullptr, nullptr},
    .ap_md = veruve_imports,
    .n_md = 1,
};
>>>>>>> run
