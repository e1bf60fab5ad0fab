// TEMPORARY STUB until run control and module initialisation are built.
#include "init.h"

md md_veruve;
