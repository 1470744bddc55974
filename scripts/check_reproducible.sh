#!/usr/bin/env bash
# Reproducibility check: builds the release zips (make dist) from two clean clones of one
# commit in two different folders and compares them byte for byte.
#   scripts/check_reproducible.sh [COMMIT]     (default: HEAD; uncommitted changes take no part)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$repo" rev-parse --verify "${1:-HEAD}^{commit}")
if [ -n "$(git -C "$repo" status --porcelain)" ]; then
  echo "note: the working tree has uncommitted changes; the check builds commit $commit" >&2
fi
work=$(mktemp -d)
# KEEP=1 leaves both clones for a look at a difference.
[ "${KEEP:-0}" = 1 ] && echo "clones in $work" || trap 'rm -rf "$work"' EXIT
# Different depths and names, so a build path left in a binary shows as a difference.
first="$work/a/tgzexport"
second="$work/second-clone/in/a/deeper/folder/tgzexport-copy"
for dir in "$first" "$second"; do
  git clone -q --no-checkout "$repo" "$dir"
  git -C "$dir" checkout -q --detach "$commit"
  echo "building $dir"
  if ! make -C "$dir" dist BUILD=build JOBS="${JOBS:-6}" >"$dir.log" 2>&1; then
    tail -n 30 "$dir.log"
    exit 1
  fi
done
status=0
count=0
for zip in "$first"/build/dist/*.zip; do
  name=$(basename "$zip")
  count=$((count + 1))
  if cmp "$zip" "$second/build/dist/$name"; then
    echo "identical: $name"
  else
    status=1
  fi
  echo "  $(sha256sum "$zip" | cut -d' ' -f1)  first/$name"
  echo "  $(sha256sum "$second/build/dist/$name" | cut -d' ' -f1)  second/$name"
done
[ "$count" -eq 2 ] || { echo "expected two zips, found $count" >&2; status=1; }
[ "$status" -eq 0 ] && echo "reproducible: commit $commit" || echo "NOT reproducible: commit $commit"
exit "$status"
