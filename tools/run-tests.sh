#!/usr/bin/env bash
# The test command.
#
#   tools/run-tests.sh [-DNAME=value ...]        the native suite: installs
#       what is missing, builds (build-tests) and runs ctest; the loop to run
#       while working (a few minutes)
#   tools/run-tests.sh --all [-DNAME=value ...]  the native suite, then the
#       suite under sanitizers (tools/run-sanitizer-tests.sh), the fuzz
#       targets (tools/run-fuzz.sh) and the Windows build's tests under Wine
#       (tools/run-windows-tests.sh); what CI runs
#
# CMake arguments go to the native build. Every stage runs even when an
# earlier one failed, its output also kept in build-test-logs/; what a failed
# stage found (failed tests, sanitizer findings, errors) is printed again
# after the last stage, and the last line sums them up:
#   run-tests: passed: native suite (469 tests) in 212 s
#   run-tests: FAILED: fuzz targets; passed: native suite (469 tests), ... in 3105 s
# and the exit code is 0 only when every stage passed.
set -uo pipefail
cd "$(dirname "$0")/.."

all=false
cmake_arguments=()
for argument in "$@"; do
  case "$argument" in
    --all) all=true ;;
    *) cmake_arguments+=("$argument") ;;
  esac
done

started=$SECONDS
passed=()
failed=()

# A long run's log is often read from its end only, hence the repetition.
logs=build-test-logs
rm -rf "$logs"
mkdir -p "$logs"

# stage_log <name>: the file that keeps the output of the stage <name>.
stage_log() { echo "$logs/${1// /-}.log"; }

# stage <name> <command...>: runs one stage and notes its outcome.
stage() {
  local name=$1
  shift
  echo "== run-tests: $name ($((SECONDS - started)) s)" >&2
  "$@" 2>&1 | tee "$(stage_log "$name")"
  if [ "${PIPESTATUS[0]}" -eq 0 ]; then passed+=("$name"); else failed+=("$name"); fi
}

# The lines of a failed stage's log that say what failed: failed, timed-out
# or crashed tests, sanitizer findings, the scripts' own failure lines and
# compiler errors; the last 100 of them.
failure_lines() {
  grep -E '\*\*\*(Failed|Timeout|Exception)|^\[  FAILED  \]|^SUMMARY: |^(==[0-9]+==)?(ERROR|WARNING): [A-Za-z]+Sanitizer|runtime error:|^run-[a-z-]+: .*(FAILED|report)|: FAILED in [0-9]+ s$|: error:|^CMake Error' \
    "$(stage_log "$1")" | tail -n 100
}

native_suite() {
  cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESPRIN_BUILD_BENCH="$($all && echo ON || echo OFF)" \
    "${cmake_arguments[@]}" >/dev/null &&
    cmake --build build-tests -j "$(nproc)" || return 1
  (cd build-tests && ctest --output-on-failure -j "$(nproc)" --timeout 600)
}

if ! tools/install-deps.sh; then
  echo "run-tests: FAILED: installing the packages" >&2
  exit 1
fi

stage "native suite" native_suite
# "100% tests passed, 0 tests failed out of 469" names the count.
native_count=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$(stage_log "native suite")" | tail -n 1)
if $all; then
  stage "sanitizers" tools/run-sanitizer-tests.sh
  stage "fuzz targets" tools/run-fuzz.sh
  stage "Windows tests" tools/run-windows-tests.sh
fi

for name in "${failed[@]}"; do
  echo "== run-tests: what failed in the stage \"$name\" (whole output: $(stage_log "$name"))"
  failure_lines "$name"
done

# The native stage's name carries its test count in the summary.
for list in passed failed; do
  declare -n names=$list
  for i in "${!names[@]}"; do
    [ "${names[$i]}" = "native suite" ] && [ -n "$native_count" ] && names[$i]="native suite ($native_count tests)"
  done
  unset -n names
done
join() { local IFS=,; echo "${*}" | sed 's/,/, /g'; }
elapsed="in $((SECONDS - started)) s"
if [ ${#failed[@]} -eq 0 ]; then
  echo "run-tests: passed: $(join "${passed[@]}") $elapsed"
  exit 0
fi
if [ ${#passed[@]} -eq 0 ]; then
  echo "run-tests: FAILED: $(join "${failed[@]}") $elapsed"
else
  echo "run-tests: FAILED: $(join "${failed[@]}"); passed: $(join "${passed[@]}") $elapsed"
fi
exit 1
