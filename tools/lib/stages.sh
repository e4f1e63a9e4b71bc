# What the test scripts of tools/ share; sourced, never run:
#
#   source "$(dirname "$0")/lib/stages.sh"
#
# It makes the clone's top folder the working folder and offers, each line
# named by the script ("run-tests" for tools/run-tests.sh):
#   step WHAT          the stage line "== <script>: WHAT (<seconds> s)" on
#                      standard error, the seconds counted from the start
#   complain MESSAGE   "<script>: MESSAGE" on standard error
#   die CODE MESSAGE   the same, then exit with CODE
#   require_number NAME VALUE MIN
#                      dies (code 2) unless VALUE is a whole number of at
#                      least MIN, naming the variable NAME
#   outcome_line WHAT STATUS START
#                      "WHAT: passed in <seconds> s", or FAILED when STATUS
#                      is not 0, the seconds counted from START ($SECONDS)
# and the stages of a run, each with its output kept in a log:
#   keep_stage_logs DIR     where the logs go (emptied first)
#   stage NAME COMMAND...   "== <script>: NAME (<seconds> s)", then the
#                           command, its output also in the stage's log; NAME
#                           joins the array passed or failed
#   stage_log NAME          that log's file
#   repeat_failures         for each failed stage, the lines of its log that
#                           say what failed (a long run's log is often read
#                           from its end only)
#   summary_line            the last line, "<script>: passed: A, B in N s" or
#                           "<script>: FAILED: C; passed: A, B in N s"; its
#                           status is 0 only when no stage failed
# Names in passed and failed may be renamed before the summary (a count
# added, say).

script_name=$(basename "$0" .sh)
script_started=$SECONDS
cd "$(dirname "${BASH_SOURCE[0]}")/../.." || exit 1

step() { echo "== $script_name: $* ($((SECONDS - script_started)) s)" >&2; }
complain() { echo "$script_name: $*" >&2; }
die() {
  local code=$1
  shift
  complain "$@"
  exit "$code"
}

require_number() {
  local name=$1 value=$2 min=$3
  if ! [[ "$value" =~ ^[0-9]+$ ]] || [ "$value" -lt "$min" ]; then
    die 2 "$name must be a whole number of at least $min, not \"$value\""
  fi
}

outcome_line() {
  local what=$1 status=$2 start=$3
  echo "$what: $([ "$status" -eq 0 ] && echo passed || echo FAILED) in $((SECONDS - start)) s"
}

passed=()
failed=()
stage_logs=build-test-logs

keep_stage_logs() {
  stage_logs=$1
  rm -rf "$stage_logs"
  mkdir -p "$stage_logs"
}

stage_log() { echo "$stage_logs/${1// /-}.log"; }

stage() {
  local name=$1
  shift
  step "$name"
  "$@" 2>&1 | tee "$(stage_log "$name")"
  if [ "${PIPESTATUS[0]}" -eq 0 ]; then passed+=("$name"); else failed+=("$name"); fi
}

# The lines of a failed stage's log that say what failed: failed, timed-out
# or crashed tests, sanitizer findings, the scripts' own failure lines,
# files that differ from their formatted form, and compiler errors; the
# last 100 of them.
failure_lines() {
  grep -E '\*\*\*(Failed|Timeout|Exception)|^\[  FAILED  \]|^SUMMARY: |^(==[0-9]+==)?(ERROR|WARNING): [A-Za-z]+Sanitizer|runtime error:|^run-[a-z-]+: .*(FAILED|report|differs)|: FAILED in [0-9]+ s$|: error:|^CMake Error' \
    "$(stage_log "$1")" | tail -n 100
}

repeat_failures() {
  local name
  for name in "${failed[@]}"; do
    echo "== $script_name: what failed in the stage \"$name\" (whole output: $(stage_log "$name"))"
    failure_lines "$name"
  done
}

summary_line() {
  local IFS=,
  local elapsed="in $((SECONDS - script_started)) s"
  local passed_text="${passed[*]}" failed_text="${failed[*]}"
  passed_text=${passed_text//,/, }
  failed_text=${failed_text//,/, }
  if [ ${#failed[@]} -eq 0 ]; then
    echo "$script_name: passed: $passed_text $elapsed"
    return 0
  fi
  if [ ${#passed[@]} -eq 0 ]; then
    echo "$script_name: FAILED: $failed_text $elapsed"
  else
    echo "$script_name: FAILED: $failed_text; passed: $passed_text $elapsed"
  fi
  return 1
}
