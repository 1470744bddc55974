#!/usr/bin/env bash
# Builds the DLL of an earlier release from the repository's history, for tests and the
# benchmark that run it beside the current one:
#
#   scripts/build_old_release.sh SOURCE COMMIT DEST
#
# SOURCE is a checkout of this repository, COMMIT the release's commit. The tree at COMMIT
# is extracted into DEST/src (git archive, so SOURCE's working tree is not touched),
# configured with that tree's own toolchain file into DEST/build, and only its tgzexport
# target is built. The DLL ends up at DEST/bin/tgzexport.dll, a folder of its own, so it
# never stands beside the current build's tgzexport.dll (Wine loads a DLL by name once per
# process: users load this one by its full path).
#
# A DLL already built from the same commit is reused (DEST/bin/commit names it), so a
# second run takes no time. A commit missing from SOURCE's history (a shallow clone) fails
# with a message that says so. Runs that share DEST wait for each other.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 SOURCE COMMIT DEST" >&2
  exit 2
fi
source_dir=$1
commit=$2
dest=$3

fail() {
  echo "build_old_release: $*" >&2
  exit 1
}

git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1 ||
  fail "$source_dir is not a git checkout: the release at $commit is built from the repository's history"
if ! full=$(git -C "$source_dir" rev-parse --verify --quiet "$commit^{commit}"); then
  if [ "$(git -C "$source_dir" rev-parse --is-shallow-repository)" = true ]; then
    fail "commit $commit is not in the history of $source_dir, which is a shallow clone:" \
         "run 'git -C $source_dir fetch --unshallow' and try again"
  fi
  fail "commit $commit is not in the history of $source_dir"
fi

mkdir -p "$dest"
exec 9>"$dest/.lock"
flock 9

dll="$dest/bin/tgzexport.dll"
if [ -f "$dll" ] && [ "$(cat "$dest/bin/commit" 2>/dev/null)" = "$full" ]; then
  echo "release DLL of $full reused: $dll"
  exit 0
fi

started=$(date +%s)
rm -rf "$dest/src" "$dest/build" "$dest/bin"
mkdir -p "$dest/src" "$dest/bin"
git -C "$source_dir" archive "$full" | tar -x -C "$dest/src"
log="$dest/build.log"
if ! { cmake -S "$dest/src" -B "$dest/build" -DCMAKE_TOOLCHAIN_FILE="$dest/src/cmake/mingw-i686.cmake" \
         -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$dest/build" --target tgzexport -j "$(nproc)"; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  fail "building the release at $full failed (the whole log is in $log)"
fi
built="$dest/build/bin/tgzexport.dll"
[ -f "$built" ] || fail "the build of $full made no tgzexport.dll (see $log)"
cp "$built" "$dll.partial"
mv "$dll.partial" "$dll"
echo "$full" >"$dest/bin/commit"
echo "release DLL of $full built in $(( $(date +%s) - started )) s: $dll"
