#!/usr/bin/env bash
# Installs, only when missing, every Debian package that building and testing need.
# Safe to run again: it does nothing when everything is present.
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# binutils-mingw-w64-i686: objcopy, objdump and dlltool; llvm: llvm-dlltool and llvm-readobj
# for the Microsoft import library; lld: lld-link, which the release tests link with; clang:
# the release tests compile the headers for the Microsoft target; pkgconf: they build the
# example host with pkg-config. clang-16, lld-16 and llvm-16: the compiler and linker of the
# build (CodeView debug information and PDBs), llvm-objcopy, llvm-pdbutil and llvm-cxxfilt. libarchive-tools (bsdtar), tar, busybox and 7zip (7zz): the
# readers the archive tests extract with.
for p in g++-mingw-w64-i686 binutils-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386 cmake googletest \
         libarchive-tools tar busybox 7zip make python3 xz-utils locales llvm lld clang clang-16 lld-16 llvm-16 pkgconf git; do
  have_pkg "$p" || need+=("$p")
done

if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
fi

# Locales that the code-page tests run Wine under (ANSI code pages 1251 and 932).
gen=0
for loc in en_US.UTF-8 ru_RU.UTF-8 ja_JP.UTF-8; do
  if ! locale -a 2>/dev/null | grep -qi "^${loc%%.*}\.utf-\?8$"; then
    grep -q "^${loc} UTF-8" /etc/locale.gen 2>/dev/null || echo "${loc} UTF-8" >> /etc/locale.gen
    gen=1
  fi
done
[ "$gen" -eq 0 ] || locale-gen >/dev/null
exit 0
