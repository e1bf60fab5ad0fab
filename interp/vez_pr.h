// The printer's state seen by the rest of the system.
#pragma once

// set while printing on behalf of a front end's inspector or table
extern int pr_orig_inspec;
extern int pr_orig_table;
