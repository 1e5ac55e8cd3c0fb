#!/usr/bin/env bash
# The Windows builds: cross-builds the library and the whole test suite for
# 32-bit Windows with MinGW-w64, runs the suite under Wine (the DLL loaded
# through LoadLibrary/GetProcAddress), then compares the outputs of the
# Linux and the Windows build on the fixed vector table. Also builds the
# 64-bit DLL and checks its export table. Installs the cross compiler,
# Wine and the GoogleTest sources when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; else SUDO=; fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
scripts/deps.sh cmake g++ make libgtest-dev mingw-w64 wine wine32 googletest

jobs=$(nproc)
# The prefix scripts/wine-run.sh uses.
export WINEPREFIX="${WINEPREFIX:-${HOME:-/tmp}/.cache/enginecycle/wine32}"

# Temporary files the tests could not remove inside Wine (a DLL copy still
# loaded, a data file kept open until the process ended).
clean_wine_temp() {
  rm -rf "$WINEPREFIX"/drive_c/users/*/Temp/enginecycle-* \
         "$WINEPREFIX"/drive_c/users/*/AppData/Local/Temp/enginecycle-* 2>/dev/null || true
}

# Milliseconds since the epoch, for the timings in the log.
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
seconds() { printf '%d.%d s' $(( $1 / 1000 )) $(( $1 % 1000 / 100 )); }

clean_wine_temp

# The Linux build provides the comparer of the agreement check.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"

# One Wine server for the whole run (the build lists the tests by running
# the test program under Wine), rather than one started and stopped around
# each process. Its service processes are started by a first program whose
# output goes nowhere: they inherit it and live as long as the server, and
# a test whose output pipe they held would never end. The first program of
# all makes the Wine prefix when there is none.
start=$(now_ms)
scripts/wine-run.sh cmd /c exit </dev/null >/dev/null 2>&1
wineserver --wait
trap 'wineserver --kill || true; clean_wine_temp' EXIT
wineserver --persistent
scripts/wine-run.sh cmd /c exit </dev/null >/dev/null 2>&1
server_up=$(now_ms)

# 32-bit: the DLL, the suite under Wine, the agreement with the Linux build.
cmake -S . -B build-win32 -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DMINGW_ARCH=i686 \
      -DENGINECYCLE_HOST_BUILD_DIR="$PWD/build"
cmake --build build-win32 -j "$jobs"
built=$(now_ms)

ctest --test-dir build-win32 --output-on-failure -j "$jobs" -LE agreement
suite_end=$(now_ms)
ctest --test-dir build-win32 --verbose -L agreement
end=$(now_ms)
echo "Wine prefix and server $(seconds $((server_up - start))), Windows build $(seconds $((built - server_up)));" \
     "Wine run: test suite $(seconds $((suite_end - built))), agreement check $(seconds $((end - suite_end)))"

# 64-bit: the DLL and its export table (its tests would need 64-bit Wine).
cmake -S . -B build-win64 -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DMINGW_ARCH=x86_64 -DENGINECYCLE_TESTS=OFF
cmake --build build-win64 -j "$jobs" --target enginecycle
cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DDLL=build-win64/enginecycle.dll \
      -DCATALOGUE=src/interface/catalogue.h \
      -P tests/windows/dll_exports.cmake
