#!/usr/bin/env bash
# make fuzz: every fuzzer for SECONDS from a fresh seed, side by side. What breaks is written
# into tests/fuzz/reproducers/, where every test run replays it; each fuzzer's output goes to
# BUILD/fuzz-NAME.log and its last lines here.
#   run_fuzzers.sh BUILD SECONDS
set -u
build=$(cd "$1" && pwd) seconds=$2
src=$(cd "$(dirname "$0")/../.." && pwd)
kept=$src/tests/fuzz/reproducers
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
"$src/cmake/wine-prefix.sh" "$WINEPREFIX" init
# Wine's own services start now, detached from the fuzzers' output.
wine cmd.exe /c exit </dev/null >/dev/null 2>&1

cd "$build/bin"
wine graph_fuzz.exe --seconds "$seconds" --reproducers "Z:$kept/graph" </dev/null >"$build/fuzz-graph.log" 2>&1 &
graph=$!
wine options_fuzz.exe --seconds "$seconds" --reproducers "Z:$kept/options" </dev/null >"$build/fuzz-options.log" 2>&1 &
options=$!
TGZ_BIN=$build/bin python3 "$src/tests/fuzz/tree_fuzz.py" --seconds "$seconds" --reproducers "$kept/tree" \
  </dev/null >"$build/fuzz-tree.log" 2>&1 &
tree=$!

status=0
for run in graph:$graph options:$options tree:$tree; do
  name=${run%%:*}
  wait "${run#*:}" || status=1
  echo "== $name ($build/fuzz-$name.log)"
  grep -v '^[0-9a-f]\{4\}:\(err\|fixme\)' "$build/fuzz-$name.log" | tail -n 8
done
exit $status
