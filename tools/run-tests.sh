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
# earlier one failed; the last line sums them up:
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

# stage <name> <command...>: runs one stage and notes its outcome.
stage() {
  local name=$1
  shift
  echo "== run-tests: $name ($((SECONDS - started)) s)" >&2
  if "$@"; then passed+=("$name"); else failed+=("$name"); fi
}

native_suite() {
  local log=build-tests/ctest.log
  cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESPRIN_BUILD_BENCH="$($all && echo ON || echo OFF)" \
    "${cmake_arguments[@]}" >/dev/null &&
    cmake --build build-tests -j "$(nproc)" || return 1
  local rc=0
  (cd build-tests && ctest --output-on-failure -j "$(nproc)" --timeout 600) 2>&1 | tee "$log" || rc=1
  # "100% tests passed, 0 tests failed out of 469" names the count.
  native_count=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)
  return $rc
}

if ! tools/install-deps.sh; then
  echo "run-tests: FAILED: installing the packages" >&2
  exit 1
fi

native_count=""
stage "native suite" native_suite
if $all; then
  stage "sanitizers" tools/run-sanitizer-tests.sh
  stage "fuzz targets" tools/run-fuzz.sh
  stage "Windows tests" tools/run-windows-tests.sh
fi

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
