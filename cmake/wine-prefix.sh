#!/usr/bin/env bash
# Wine prefix for the tests: create it once (parallel first starts race), then
# start or stop the persistent wineserver of one test run.
#   wine-prefix.sh PREFIX init    create the prefix if missing, crash dialog off
#   wine-prefix.sh PREFIX start   init, then keep one wineserver running
#   wine-prefix.sh PREFIX stop    stop that wineserver
set -eu
prefix=$1; action=$2
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32

# Bump when the set-up below changes, so existing prefixes are set up again.
layout=3
init() {
  if [ "$(cat "$prefix/.tgz-ready" 2>/dev/null)" != "$layout" ]; then
    rm -rf "$prefix"
    wineboot --init >/dev/null 2>&1 || true
    wineserver -w
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    # Programs that play an older Windows: the name of the executable decides.
    for v in win98 nt40; do
      for exe in export_tests_$v.exe dll_tests_$v.exe tgzhost_$v.exe adapter_tests_$v.exe options_tests_$v.exe \
               archive_name_tests_$v.exe; do
        wine reg add "HKCU\\Software\\Wine\\AppDefaults\\$exe" /v Version /d $v /f >/dev/null 2>&1
      done
    done
    wineserver -w
    echo "$layout" > "$prefix/.tgz-ready"
  fi
}

case $action in
  init)  init ;;
  start) init; wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true
         wineserver -p </dev/null >/dev/null 2>&1
         # Start Wine's own services now, detached from the test runner's output pipes:
         # started later by a test, they would hold its pipes open and stall the run.
         wine cmd.exe /c exit </dev/null >/dev/null 2>&1 ;;
  stop)  wineserver -k 2>/dev/null || true ;;
  *) echo "unknown action $action" >&2; exit 2 ;;
esac
