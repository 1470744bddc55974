#!/usr/bin/env bash
# The main job: packs the bundled sample report folder through the DLL with tgzhost and
# lists what the archive holds.
set -euo pipefail
build="${1:-build}"
top="$(cd "$(dirname "$0")/.." && pwd)"
out="$top/$build/report.tgz"
"$top/$build/bin/tgzhost" pack "$top/samples/report" -o "$out" --list
echo
echo "GNU tar reads it back:"
tar -tvzf "$out"
