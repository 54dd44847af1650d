#!/usr/bin/env bash
# What a test run reports, checked on a small ctest project of its own (no
# Wine) and on real Wine sessions:
# - a skip printed after more output than ctest keeps by default, by a script
#   test and by a GoogleTest program, is listed after the run;
# - a filter that matches no test fails the run;
# - Wine events logged by a test are listed after the run;
# - a GoogleTest program killed (137) or crashed (139) after its passing
#   summary passes, and the event is logged; without the summary it fails;
# - a Wine session that ends during a test is logged; one ended on purpose
#   through kaju_wine_stop_server is not.
set -uo pipefail
. "$KAJU_HARNESS/wine-env.sh"
top=$(cd "$KAJU_HARNESS/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
passed=0 failed=0
check() {   # description command...
    local what=$1; shift
    if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what" >&2; failed=$((failed + 1)); fi
}
lacks() { ! grep -q "$1" "$2"; }   # text file

# --- the run's report, on a project whose tests are shell commands
project=$scratch/project
mkdir -p "$project"
filler='for i in $(seq 200); do echo "line $i of output that comes before the skip"; done'
cat >"$project/script_late_skip.sh" <<SCRIPT
$filler
echo "SKIP: the late script case (its reason)"
SCRIPT
cat >"$project/gtest_late_skip.sh" <<SCRIPT
echo "[ RUN      ] Late.Case"
$filler
echo "late_test.cpp:12: Skipped"
echo "the late GoogleTest reason"
echo "[  SKIPPED ] Late.Case (0 ms)"
echo "[  PASSED  ] 0 tests."
SCRIPT
cat >"$project/logs_an_event.sh" <<'SCRIPT'
echo "12:00:00 some_test-abc: a logged Wine event" >>"$KAJU_BOOT_LOG"
SCRIPT
cat >"$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(report NONE)
enable_testing()
foreach(name script_late_skip gtest_late_skip logs_an_event)
    add_test(NAME ${name} COMMAND bash ${CMAKE_SOURCE_DIR}/${name}.sh)
endforeach()
CMAKE
cmake -S "$project" -B "$scratch/build" >/dev/null || { echo "FAIL: the small project does not configure" >&2; exit 1; }

rc=0
"$top/tools/run-tests.sh" "$scratch/build" -j 2 >"$scratch/run.out" 2>&1 || rc=$?
cat "$scratch/run.out"
check "the small project's run passes" [ "$rc" -eq 0 ]
check "a late script skip is listed" grep -q "script_late_skip: the late script case (its reason)" "$scratch/run.out"
check "a late GoogleTest skip is listed with its reason" \
    grep -q "gtest_late_skip: Late.Case: the late GoogleTest reason" "$scratch/run.out"
check "a logged Wine event is listed" grep -q "some_test-abc: a logged Wine event" "$scratch/run.out"

rc=0
"$top/tools/run-tests.sh" "$scratch/build" -R no_test_has_this_name >"$scratch/none.out" 2>&1 || rc=$?
check "a filter that matches no test fails the run" [ "$rc" -ne 0 ]

# --- the verdict on a GoogleTest program's exit
export KAJU_BOOT_LOG=$scratch/events.log KAJU_TEST_AREA=$scratch/verdict_test-xyz
printf '[==========] 1 test ran.\n[  PASSED  ] 1 test.\n' >"$scratch/passing.out"
printf '[ RUN      ] A.B\n' >"$scratch/cut.out"
verdict() {   # rc output -> the verdict's exit code
    local v=0
    kaju_gtest_verdict "$1" "$2" prog.exe 2>/dev/null || v=$?
    echo "$v"
}
check "killed after its passing summary: passes" [ "$(verdict 137 "$scratch/passing.out")" -eq 0 ]
check "crashed after its passing summary: passes" [ "$(verdict 139 "$scratch/passing.out")" -eq 0 ]
check "both events are logged" [ "$(grep -c 'verdict_test-xyz: prog.exe passed, then' "$KAJU_BOOT_LOG")" -eq 2 ]
check "killed before its summary: fails" [ "$(verdict 137 "$scratch/cut.out")" -ne 0 ]
check "exit 0 without a summary: fails" [ "$(verdict 0 "$scratch/cut.out")" -ne 0 ]
check "only the passes after an exit are logged" [ "$(wc -l <"$KAJU_BOOT_LOG")" -eq 2 ]
unset KAJU_TEST_AREA

# --- sessions that end during a test, in real test areas
cat >"$scratch/area.sh" <<'CHILD'
. "$KAJU_HARNESS/wine-env.sh"
kaju_wine_env "session_$1" || exit 1
case $1 in
    ended) wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1 ;;
    stopped) kaju_wine_stop_server ;;
esac
wine cmd /c exit 0 </dev/null >/dev/null 2>&1
CHILD
for kind in ended stopped kept; do
    : >"$KAJU_BOOT_LOG"
    bash "$scratch/area.sh" "$kind" || echo "FAIL: the $kind area did not run" >&2
    cp "$KAJU_BOOT_LOG" "$scratch/$kind.log"
done
cat "$scratch"/ended.log
check "a session that ended during the test is logged" grep -q "session_ended-.*: the Wine session ended during the test" "$scratch/ended.log"
check "a session ended on purpose is not logged" lacks "ended during the test" "$scratch/stopped.log"
check "a session that lived through the test is not logged" lacks "ended during the test" "$scratch/kept.log"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
