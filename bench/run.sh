#!/usr/bin/env bash
# The benchmark (make bench): bench/run.sh BUILD_DIR [--quick] [--rounds N] [--cases a100,a200,b,c,small-export]
#                                             [--count N]
# BUILD_DIR must hold a finished build (bin/tgzhost.exe, bin/deflate_limit.exe, bin/small_export.exe).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-build}"
[ $# -gt 0 ] && shift
case "$build" in /*) ;; *) build="$top/$build" ;; esac
exec python3 "$top/bench/bench.py" --build "$build" "$@"
