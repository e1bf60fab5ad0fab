#!/usr/bin/env bash
# Command files that depend on the module tables: library variables, a
# Tarnwick node and a member of the model's node type are named without a
# diagnostic and echoed under the echo switch; calls of go and reset are
# refused, as are renaming the module and redeclaring a library variable
# with another type;
# no warning that the module lacks symbols follows the errors.  The model
# then runs in batch as without the file.  Expected texts follow the
# statement and expression writers' forms ("print x;" echoes as
# "print x ;", a member as "base .member ").
set -u
build=$1 src=$2
prog=$build/tarnwick
work=$(mktemp -d)
home=$(mktemp -d)
trap 'rm -rf "$work" "$home"' EXIT
fail=0
cd "$work"
cat >cmds <<'CMDS'
#pragma -F1
print g_time_digits;
g_p_rs;
print users_create_record.local_db;
print servers_to_belmora.belmora.hits;
go();
reset("again");
module Other;
#pragma +F1
double g_time_digits;
CMDS
{
    printf '%s\n' 'print g_time_digits ;' 'g_p_rs ;' 'print users_create_record .local_db ;' \
        'print servers_to_belmora .belmora .hits ;'
    printf '%s\n' 'KEL/rti: ERROR "cmds":6, cannot call function go here near ")"' \
        'KEL/rti: ERROR "cmds":7, cannot call function reset here near ")"' \
        'KEL/rti: ERROR "cmds":8, redefinition of module name near ";"' \
        'KEL/rti: ERROR "cmds":10, redeclaration of double g_time_digits near ";"'
    cat "$src/e2e/expected/tarnwick.notices"
} >expected
env -u Quillmark HOME="$home" "$prog" -source cmds -sta run.sta -tab run.tab 2>stderr.txt
status=$?
[ $status -eq 0 ] || { echo "FAIL: exit status $status"; fail=1; }
tail -n +2 stderr.txt >got
if ! diff -u expected got; then echo "FAIL: diagnostics and echo"; fail=1; fi
# the report files as the batch run writes them, dates masked
mask() { sed -e '/^\.REPORT$/{n;s/.*/DATE/}' -e 's/^\(DATE AND TIME OF COMPLETION OF THIS BATCH:  \).*/\1DATE/' "$1"; }
mask run.sta >sta.masked
mask run.tab >tab.masked
diff -q "$src/e2e/expected/tarnwick.sta" sta.masked >/dev/null || { echo "FAIL: statistics file"; fail=1; }
diff -q "$src/e2e/expected/tarnwick.tab" tab.masked >/dev/null || { echo "FAIL: tab report"; fail=1; }
exit $fail
