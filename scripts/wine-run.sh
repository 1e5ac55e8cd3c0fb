#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine: quietly, in a Wine prefix
# of the project's own for the program's architecture (made on first use),
# with Windows line ends turned into Unix ones on the way out. The
# program's exit status is kept.
#   scripts/wine-run.sh PROGRAM.exe ARGS...
# A 64-bit program (PE machine x86-64) runs in a 64-bit prefix under
# wine64; anything else, and a command that is no file (cmd), in a 32-bit
# prefix unless WINEARCH says win64.
set -uo pipefail

arch=${WINEARCH:-win32}
if [[ -f ${1:-} ]]; then
  # The PE header's offset is at 0x3c; its machine field follows "PE\0\0".
  pe=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
  machine=$(od -An -tx2 -j$((${pe:-0} + 4)) -N2 "$1" 2>/dev/null | tr -d ' ')
  case $machine in
    8664) arch=win64 ;;
    014c) arch=win32 ;;
  esac
fi
export WINEARCH=$arch
export WINEPREFIX="${WINEPREFIX:-${HOME:-/tmp}/.cache/enginecycle/wine${arch#win}}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko install dialogs; the tests need neither.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
wine=wine
if [[ $arch == win64 && -x /usr/lib/wine/wine64 ]]; then
  wine=/usr/lib/wine/wine64
  export WINELOADER=$wine
fi

if [[ ! -f $WINEPREFIX/system.reg ]]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Parallel test runs wait here for the one that makes the prefix.
  (
    flock 9
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
      "$wine" wineboot --init >/dev/null 2>&1
      wineserver --wait
    fi
  ) 9>"$WINEPREFIX.lock"
fi

"$wine" "$@" | tr -d '\r'
exit "${PIPESTATUS[0]}"
