#!/usr/bin/env bash
# Checks that every C and C++ source and header of the project (src, tests,
# bench, tools; build folders and generated files are not in them) is as
# clang-format writes it with .clang-format: Debian 12's clang-format, the
# version tools/install-deps.sh installs. Names each file that differs, with
# the command that shows how, and fails when there is any.
#
#   tools/run-format-check.sh
set -euo pipefail
source "$(dirname "$0")/lib/stages.sh"

command -v clang-format >/dev/null || die 1 "FAILED: no clang-format (tools/install-deps.sh installs it)"

mapfile -t files < <(find src tests bench tools -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.c' -o -name '*.h' \) |
  LC_ALL=C sort)
# One run over every file: --dry-run --Werror reports each place that
# differs as "<file>:<line>:<column>: error: code should be clang-formatted".
status=0
report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1) || status=$?
mapfile -t differing < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$report" |
  uniq)
if [ "$status" -ne 0 ] && [ ${#differing[@]} -eq 0 ]; then
  echo "$report" >&2
  die 1 "FAILED: clang-format ended with exit code $status"
fi
for file in "${differing[@]}"; do
  complain "differs: $file (see: clang-format $file | diff -u $file -)"
done
if [ ${#differing[@]} -gt 0 ]; then
  die 1 "FAILED: ${#differing[@]} of ${#files[@]} files differ from clang-format's form (clang-format -i FILE... rewrites them)"
fi
echo "$script_name: all ${#files[@]} files are as clang-format writes them ($(clang-format --version | sed 's/.*version //'))"
