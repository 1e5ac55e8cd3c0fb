#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine: quietly, in a Wine prefix
# of the project's own (made on first use), with Windows line ends turned
# into Unix ones on the way out. The program's exit status is kept.
#   scripts/wine-run.sh PROGRAM.exe ARGS...
set -uo pipefail
export WINEPREFIX="${WINEPREFIX:-${HOME:-/tmp}/.cache/enginecycle/wine32}"
export WINEARCH="${WINEARCH:-win32}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko install dialogs; the tests need neither.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

if [[ ! -f $WINEPREFIX/system.reg ]]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Parallel test runs wait here for the one that makes the prefix.
  (
    flock 9
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
      wineboot --init >/dev/null 2>&1
      wineserver --wait
    fi
  ) 9>"$WINEPREFIX.lock"
fi

wine "$@" | tr -d '\r'
exit "${PIPESTATUS[0]}"
