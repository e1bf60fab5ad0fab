// Model parameters: binding at each reset and parameter files.
#pragma once

// with 0: binds every parameter at a reset; with a value address: prompts for
// that parameter only
int pa_bind(void *value);
