#!/usr/bin/env bash
# Runs a Windows program under Wine with the project's prefix (inside the build tree).
# WINEPREFIX may be set by the caller; otherwise the prefix lives beside this build.
set -u
: "${WINEPREFIX:=${TGZ_WINEPREFIX:-$PWD/wineprefix}}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEARCH=win32
exec wine "$@"
