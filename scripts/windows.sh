#!/usr/bin/env bash
# The Windows builds: cross-builds the library and the whole test suite for
# 32-bit (preset win32) and 64-bit Windows (preset win64) with MinGW-w64,
# and for each runs the suite under Wine (the DLL loaded through
# LoadLibrary/GetProcAddress), the install check (the C example built
# against the installed import library) and the agreement check (the
# outputs of the Linux and the Windows build on the fixed vector table).
# Installs the cross compiler, Wine and the GoogleTest sources when they
# are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; else SUDO=; fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
scripts/deps.sh cmake g++ make libgtest-dev pkg-config mingw-w64 wine wine32 wine64 googletest

jobs=$(nproc)
# The prefixes scripts/wine-run.sh uses, one per architecture.
wine_prefix() { echo "${HOME:-/tmp}/.cache/enginecycle/wine${1#win}"; }

# Temporary files the tests could not remove inside Wine (a DLL copy still
# loaded, a data file kept open until the process ended).
clean_wine_temp() {
  local prefix
  for prefix in "$(wine_prefix win32)" "$(wine_prefix win64)"; do
    rm -rf "$prefix"/drive_c/users/*/Temp/enginecycle-* \
           "$prefix"/drive_c/users/*/AppData/Local/Temp/enginecycle-* 2>/dev/null || true
  done
}

# Milliseconds since the epoch, for the timings in the log.
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
seconds() { printf '%d.%d s' $(( $1 / 1000 )) $(( $1 % 1000 / 100 )); }

stop_servers() {
  local arch
  for arch in win32 win64; do
    WINEPREFIX=$(wine_prefix $arch) wineserver --kill 2>/dev/null || true
  done
  clean_wine_temp
}

clean_wine_temp

# The Linux build provides the comparer of the agreement check and the
# checker of the Windows install.
cmake --preset release
cmake --build --preset release -j "$jobs"

trap stop_servers EXIT
for arch in win32 win64; do
  export WINEARCH=$arch WINEPREFIX
  WINEPREFIX=$(wine_prefix $arch)
  # One Wine server for the whole run (the build lists the tests by running
  # the test program under Wine), rather than one started and stopped
  # around each process. Its service processes are started by a first
  # program whose output goes nowhere: they inherit it and live as long as
  # the server, and a test whose output pipe they held would never end. The
  # first program of all makes the Wine prefix when there is none.
  start=$(now_ms)
  scripts/wine-run.sh cmd /c exit </dev/null >/dev/null 2>&1
  wineserver --wait
  wineserver --persistent
  scripts/wine-run.sh cmd /c exit </dev/null >/dev/null 2>&1
  server_up=$(now_ms)

  cmake --preset $arch
  cmake --build --preset $arch -j "$jobs"
  built=$(now_ms)

  ctest --preset $arch -j "$jobs" -LE agreement
  suite_end=$(now_ms)
  ctest --preset $arch --verbose -L agreement
  end=$(now_ms)
  wineserver --kill || true
  echo "$arch: Wine prefix and server $(seconds $((server_up - start))), Windows build $(seconds $((built - server_up)));" \
       "Wine run: test suite $(seconds $((suite_end - built))), agreement check $(seconds $((end - suite_end)))"
done
