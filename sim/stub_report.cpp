// TEMPORARY STUB until the reports are built.
#include "report.h"
void rp_out_user_params() {}
void report_parameters() {}
