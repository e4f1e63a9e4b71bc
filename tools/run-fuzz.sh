#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each one for a bounded time, at most
# one per core at once, on a scratch copy of its seed corpus in the build
# folder (the committed corpus never grows). A crash, a violated property, a
# leak, running out of memory or a slow input fails the script, which then
# names the reproducer. One summary line per target gives its run time and
# executions.
#
# Environment:
#   VESPRIN_FUZZ_SECONDS  fuzzing time per target (default 60); 0 only runs
#                         the seed corpus once
#   VESPRIN_FUZZ_TARGETS  space-separated subset of targets (default: all)
#   VESPRIN_FUZZ_JOBS     targets run at once (default: number of cores)
#   VESPRIN_FUZZ_BUILD    build folder (default: build-fuzz)
#   VESPRIN_FUZZ_KEEP     1: go on from the scratch corpus of the last run
#                         instead of starting again from the seeds
set -euo pipefail
source "$(dirname "$0")/lib/stages.sh"
source_dir=$PWD

seconds=${VESPRIN_FUZZ_SECONDS:-60}
jobs_max=${VESPRIN_FUZZ_JOBS:-$(nproc)}
build=${VESPRIN_FUZZ_BUILD:-build-fuzz}
case "$build" in /*) ;; *) build=$source_dir/$build ;; esac
input_timeout=10   # seconds one input may take, generous for a loaded machine
rss_limit_mb=2048

require_number VESPRIN_FUZZ_SECONDS "$seconds" 0
require_number VESPRIN_FUZZ_JOBS "$jobs_max" 1

step "building the fuzz targets"
cmake -S "$source_dir" -B "$build" -DVESPRIN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
cmake --build "$build" -j "$(nproc)" --target vesprin_fuzz_all

all_targets=()
for source in "$source_dir"/tests/fuzz/fuzz_*.cpp; do
  all_targets+=("$(basename "$source" .cpp)")
done
if [ -n "${VESPRIN_FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$VESPRIN_FUZZ_TARGETS"
  for t in "${targets[@]}"; do
    [ -f "$source_dir/tests/fuzz/$t.cpp" ] || die 2 "no target $t"
  done
else
  targets=("${all_targets[@]}")
fi

run=$build/run
if [ "${VESPRIN_FUZZ_KEEP:-0}" = 1 ]; then
  rm -rf "$run/artifacts" "$run/logs"
else
  rm -rf "$run"
fi
mkdir -p "$run/corpus" "$run/artifacts" "$run/logs"

export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1"

dictionary_of() {
  case "$1" in
    fuzz_json_reader | fuzz_local_config | fuzz_versions_manifest | fuzz_latest_manifest | fuzz_release_manifest)
      echo "$source_dir/tests/fuzz/json.dict" ;;
    fuzz_minisign) echo "$source_dir/tests/fuzz/minisign.dict" ;;
    fuzz_semver) echo "$source_dir/tests/fuzz/semver.dict" ;;
  esac
}

# Starts one target in the background; its log goes to $run/logs.
declare -A pid_of=() started_at=() rc_of=() took_of=()
start_target() {
  local t=$1
  local corpus=$run/corpus/$t artifacts=$run/artifacts/$t/
  mkdir -p "$corpus" "$artifacts"
  cp -R "$source_dir/tests/fuzz/corpus/$t/." "$corpus/"
  local args=(-timeout="$input_timeout" -rss_limit_mb="$rss_limit_mb" -detect_leaks=1
              -print_final_stats=1 -artifact_prefix="$artifacts")
  local dict
  dict=$(dictionary_of "$t")
  [ -n "$dict" ] && args+=(-dict="$dict")
  if [ "$seconds" -eq 0 ]; then
    args+=(-runs=0)
  else
    args+=(-max_total_time="$seconds")
  fi
  # The outer limit only matters if the fuzzer itself stops keeping time;
  # `timeout` also passes a stop signal on to the fuzzer.
  timeout -k 10 $((seconds + input_timeout + 300)) \
    "$build/fuzz/$t" "${args[@]}" "$corpus" >"$run/logs/$t.log" 2>&1 &
  pid_of[$t]=$!
  started_at[$t]=$SECONDS
}

# Waits for any running target and records how it ended.
reap_one() {
  local pid rc=0 t
  wait -n -p pid || rc=$?
  for t in "${!pid_of[@]}"; do
    if [ "${pid_of[$t]}" = "$pid" ]; then
      rc_of[$t]=$rc
      took_of[$t]=$((SECONDS - started_at[$t]))
      unset "pid_of[$t]"
    fi
  done
}

stop_all() {
  local t
  for t in "${!pid_of[@]}"; do kill -TERM "${pid_of[$t]}" 2>/dev/null || true; done
  wait || true
}
trap 'stop_all; exit 130' INT TERM

step "fuzzing"
echo "run-fuzz: ${#targets[@]} targets, ${seconds} s each, ${jobs_max} at once"
for t in "${targets[@]}"; do
  while [ "${#pid_of[@]}" -ge "$jobs_max" ]; do reap_one; done
  start_target "$t"
done
while [ "${#pid_of[@]}" -gt 0 ]; do reap_one; done
trap - INT TERM

stat_of() { sed -n "s/^stat::$1: *//p" "$2" | tail -1; }

failed=0
for t in "${targets[@]}"; do
  log=$run/logs/$t.log
  rc=${rc_of[$t]:-1} took=${took_of[$t]:-0}
  executions=$(stat_of number_of_executed_units "$log")
  per_second=$(stat_of average_exec_per_sec "$log")
  new_units=$(stat_of new_units_added "$log")
  peak=$(stat_of peak_rss_mb "$log")
  if [ "$rc" -eq 0 ]; then
    echo "run-fuzz: $t: ok, ${took} s, ${executions:-?} executions (${per_second:-?}/s), ${new_units:-?} new inputs, peak ${peak:-?} MB"
    continue
  fi
  failed=1
  kind="exit code $rc"
  if grep -q 'ERROR: libFuzzer: timeout' "$log"; then kind="slow input (over ${input_timeout} s)"
  elif grep -q 'ERROR: libFuzzer: out-of-memory' "$log"; then kind="out of memory (over ${rss_limit_mb} MB)"
  elif grep -q 'ERROR: LeakSanitizer' "$log"; then kind="memory leak"
  elif grep -q 'property violated' "$log"; then kind="property violated"
  elif grep -q 'runtime error:' "$log"; then kind="undefined behaviour"
  elif grep -q 'ERROR: AddressSanitizer' "$log"; then kind="memory error"
  elif grep -q 'deadly signal' "$log"; then kind="crash"
  elif [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then kind="did not stop in time"
  fi
  echo "run-fuzz: $t: FAILED ($kind) after ${took} s"
  echo "----- last lines of $log"
  tail -n 40 "$log"
  echo "-----"
  reproducer=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
  if [ -n "$reproducer" ]; then
    echo "run-fuzz: $t: reproducer $reproducer (replay: $build/fuzz/$t $reproducer)"
  fi
done
[ "$failed" -eq 0 ] || die 1 "FAILED"
echo "run-fuzz: all ${#targets[@]} targets passed"
