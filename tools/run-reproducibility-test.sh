#!/usr/bin/env bash
# The release is reproducible: tools/vesprin-release makes a release of the
# checkout's commit in two clones at different paths, one after the other
# (so at different times), with a throwaway minisign key and no
# Authenticode. The program, the installer program and the package must be
# the same byte for byte and hold no path of either clone, of their build
# folders or of the Windows libraries' work folders; then --rebuild of the
# first release's rebuild.json in the second clone must agree.
#
#   tools/run-reproducibility-test.sh
#
# It builds the committed state (HEAD), not uncommitted changes. The Windows
# libraries come from their cache (tools/build-windows-deps.sh).
set -euo pipefail
source "$(dirname "$0")/lib/stages.sh"

commit=$(git rev-parse HEAD)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  complain "warning: the checkout has uncommitted changes, which this test leaves out: it builds $commit"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vesprin-reproducible-XXXXXX")
trap 'rm -rf "$work"' EXIT
minisign -G -W -p "$work/throwaway.pub" -s "$work/throwaway.key" >/dev/null

version=0.2.0
files=("vesprin-launcher-$version.exe" "VesprinLauncherSetup-$version.exe" "VesprinLauncher-$version.msi")
clones=("$work/first" "$work/another/path/second")
for clone in "${clones[@]}"; do
  step "a release of $commit in $clone"
  git clone -q --no-hardlinks "$PWD" "$clone"
  git -C "$clone" checkout -q --detach "$commit"
  started=$SECONDS
  "$clone/tools/vesprin-release" --version "$version" --update-host updates.example.org \
    --url "https://updates.example.org/vesprin-test/launcher/VesprinLauncherSetup-$version.exe" \
    -s "$work/throwaway.key" -o "$clone/release" >/dev/null
  echo "release tool: $((SECONDS - started)) s" >&2
  # Seconds apart: every date the build could take from the clock differs.
  sleep 2
done

step "comparing the two releases"
first=${clones[0]}/release second=${clones[1]}/release
differ=()
for file in "${files[@]}"; do
  sha256sum "$first/$file" "$second/$file" | sed "s|$work/||" >&2
  cmp -s "$first/$file" "$second/$file" || differ+=("$file")
done
[ ${#differ[@]} -eq 0 ] || die 1 "the two builds of $commit differ: ${differ[*]}"
# A path would make the program depend on where it was built.
for text in "$work" /.work-; do
  if strings -a "$first/${files[0]}" | grep -qF "$text" ||
    strings -a -el "$first/${files[0]}" | grep -qF "$text"; then
    die 1 "${files[0]} holds a build path ($text)"
  fi
done

step "rebuilding the first release from its rebuild.json in the second clone"
"${clones[1]}/tools/vesprin-release" --rebuild "$first/rebuild.json" -o "$work/rebuilt"
step "done"
