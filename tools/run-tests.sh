#!/usr/bin/env bash
# The test command.
#
#   tools/run-tests.sh [-DNAME=value ...]        the format check
#       (tools/run-format-check.sh) and the native suite: installs what is
#       missing, builds (build-tests) and runs ctest; the loop to run while
#       working (a few minutes)
#   tools/run-tests.sh --all [-DNAME=value ...]  the same, then the suite
#       under sanitizers (tools/run-sanitizer-tests.sh), the fuzz targets
#       (tools/run-fuzz.sh), the Windows build's tests under Wine
#       (tools/run-windows-tests.sh) and two releases of the commit that
#       must be the same byte for byte (tools/run-reproducibility-test.sh);
#       what CI runs
#
# CMake arguments go to the native build. Every stage runs even when an
# earlier one failed, its output also kept in build-test-logs/; what a failed
# stage found (failed tests, sanitizer findings, errors) is printed again
# after the last stage, and the last line sums them up:
#   run-tests: passed: format, native suite (469 tests) in 212 s
#   run-tests: FAILED: fuzz targets; passed: format, native suite (469 tests), ... in 3105 s
# and the exit code is 0 only when every stage passed (tools/lib/stages.sh).
set -uo pipefail
source "$(dirname "$0")/lib/stages.sh"

all=false
cmake_arguments=()
for argument in "$@"; do
  case "$argument" in
    --all) all=true ;;
    *) cmake_arguments+=("$argument") ;;
  esac
done

keep_stage_logs build-test-logs

native_suite() {
  cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESPRIN_BUILD_BENCH="$($all && echo ON || echo OFF)" \
    "${cmake_arguments[@]}" >/dev/null &&
    cmake --build build-tests -j "$(nproc)" || return 1
  (cd build-tests && ctest --output-on-failure -j "$(nproc)" --timeout 600)
}

tools/install-deps.sh || die 1 "FAILED: installing the packages"

stage "format" tools/run-format-check.sh
stage "native suite" native_suite
if $all; then
  stage "sanitizers" tools/run-sanitizer-tests.sh
  stage "fuzz targets" tools/run-fuzz.sh
  stage "Windows tests" tools/run-windows-tests.sh
  stage "reproducible release" tools/run-reproducibility-test.sh
fi
repeat_failures

# The native stage's name carries its test count in the summary: "100% tests
# passed, 0 tests failed out of 469" names it.
native_count=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$(stage_log "native suite")" | tail -n 1)
if [ -n "$native_count" ]; then
  passed=("${passed[@]/#native suite/native suite ($native_count tests)}")
  failed=("${failed[@]/#native suite/native suite ($native_count tests)}")
fi
summary_line
