// TEMPORARY STUB until model parameters are built: nothing to bind.
#include "vez_pa.h"
int pa_bind(void *) { return 0; }
