#!/usr/bin/env bash
# Runs the test suite under sanitizers:
#   1. everything (every test program, the launcher variants that the
#      end-to-end tests start under Xvfb, the stand-in programs) built with
#      AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, in
#      build-asan;
#   2. the updater tests (the update flow, the HTTP client, the end-to-end
#      update runs of the launcher) built with ThreadSanitizer, in
#      build-tsan, the whole updater suite once and the tests of the update
#      flow and of the HTTP client a few more times.
# Any sanitizer finding fails the script, also one in a child process whose
# exit code a test does not look at: every sanitized process writes its
# reports into a folder of the run (log_path), and a run passes only when
# ctest passes and that folder stays empty. The reports are printed at the
# end. Findings are suppressed only inside system libraries, with the files
# in tests/sanitizers/.
#
# Environment:
#   VESPRIN_SANITIZERS        runs to do: "asan tsan" (default), or one of them
#   VESPRIN_TSAN_REPEAT       extra runs of the thread tests (update thread,
#                             HTTP client) under ThreadSanitizer (default 2)
#   VESPRIN_SANITIZER_JOBS    build and test jobs (default: number of cores)
set -euo pipefail
source "$(dirname "$0")/lib/stages.sh"
source_dir=$PWD
suppressions=$source_dir/tests/sanitizers

runs=${VESPRIN_SANITIZERS:-asan tsan}
tsan_repeat=${VESPRIN_TSAN_REPEAT:-2}
jobs=${VESPRIN_SANITIZER_JOBS:-$(nproc)}
require_number VESPRIN_TSAN_REPEAT "$tsan_repeat" 0
require_number VESPRIN_SANITIZER_JOBS "$jobs" 1
for run in $runs; do
  case "$run" in asan | tsan) ;; *) die 2 "no run '$run'" ;; esac
done

# Per-test time limit: sanitized programs are several times slower, and a
# loaded 2-core machine slower still.
test_timeout=900

# Prints and counts the reports in folder $1; fails when there is any.
check_reports() {
  local dir=$1 name=$2
  local reports=()
  mapfile -t reports < <(find "$dir" -type f -size +0 | sort)
  if [ ${#reports[@]} -eq 0 ]; then
    return 0
  fi
  complain "$name: ${#reports[@]} sanitizer report(s):"
  for report in "${reports[@]}"; do
    echo "==== $report" >&2
    cat "$report" >&2
  done
  return 1
}

# configure <build folder> <-fsanitize list>: -O1 with line tables only,
# the usual level for sanitizers, compiles in about half the time of -O2 -g
# and still gives every report its functions, files and lines.
configure() {
  local build=$1 sanitize=$2
  local flags="-O1 -g1 -DNDEBUG"
  cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
    -DVESPRIN_SANITIZE="$sanitize" -DVESPRIN_BUILD_BENCH=OFF -DVESPRIN_BUILD_TESTS=ON >/dev/null
}

summary=()
status=0

run_asan() {
  local build=$source_dir/build-asan
  local start=$SECONDS
  local what="AddressSanitizer + UndefinedBehaviorSanitizer, whole suite"
  step "$what"
  configure "$build" address,undefined
  cmake --build "$build" -j "$jobs"
  gcc -shared -fPIC -O2 -Wall -Wextra -o "$build/keep_libraries_loaded.so" \
    "$suppressions/keep_libraries_loaded.c"
  local reports=$build/sanitizer-reports
  rm -rf "$reports"
  mkdir -p "$reports"
  local rc=0
  (
    cd "$build"
    # GCC links UBSan as a runtime of its own beside the ASan one. Its
    # reports go to standard error whatever log_path says, and when it
    # starts it hands its log_path to the ASan runtime: both get the same
    # one. A UBSan finding aborts, and the ASan runtime writes that abort,
    # with the stack down to the finding, into the reports folder.
    local log="log_path=$reports/report:log_exe_name=1"
    # Libraries are never unloaded (see keep_libraries_loaded.c); the shim
    # comes before the ASan runtime, which must not insist on being first.
    export LD_PRELOAD="$build/keep_libraries_loaded.so"
    export ASAN_OPTIONS="$log:verify_asan_link_order=0:detect_leaks=1:halt_on_error=1:handle_abort=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:strict_string_checks=1"
    export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="$log:print_stacktrace=1:halt_on_error=1:abort_on_error=1:suppressions=$suppressions/ubsan.supp"
    ctest --output-on-failure -j "$jobs" --timeout "$test_timeout"
  ) || rc=$?
  check_reports "$reports" "AddressSanitizer run" || rc=1
  summary+=("$(outcome_line "$what" $rc "$start")")
  [ $rc -eq 0 ] || status=1
}

run_tsan() {
  local build=$source_dir/build-tsan
  local start=$SECONDS
  local what="ThreadSanitizer, updater suite (thread tests $((tsan_repeat + 1)) times)"
  step "$what"
  # The updater test program, with the launcher variants and stand-ins it
  # starts; the other test programs are not built.
  configure "$build" thread
  cmake --build "$build" -j "$jobs" --target vesprin_tests_updater
  local reports=$build/sanitizer-reports
  rm -rf "$reports"
  mkdir -p "$reports"
  local rc=0
  (
    cd "$build"
    export TSAN_OPTIONS="log_path=$reports/report:log_exe_name=1:halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=1:suppressions=$suppressions/tsan.supp:print_suppressions=0"
    ctest --output-on-failure -j "$jobs" --timeout "$test_timeout" -L '^updater/'
    if [ "$tsan_repeat" -gt 0 ]; then
      ctest --output-on-failure -j "$jobs" --timeout "$test_timeout" -R '^(UpdateFlow|HttpClient)\.' \
        --repeat until-fail:"$tsan_repeat"
    fi
  ) || rc=$?
  check_reports "$reports" "ThreadSanitizer run" || rc=1
  summary+=("$(outcome_line "$what" $rc "$start")")
  [ $rc -eq 0 ] || status=1
}

for run in $runs; do
  "run_$run"
done
printf '%s\n' "${summary[@]}"
exit $status
