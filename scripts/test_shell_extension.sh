#!/usr/bin/env bash
# Cross-builds kestrane_shell.dll and its suite with MinGW-w64 into build/mingw/, checks that
# they import only system DLLs, and runs the suite under Wine in a temporary prefix of its own.
# Exits non-zero on any failure.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/mingw"

cmake -S "$root/shell_extension" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${KESTRANE_JOBS:-6}"

# The file manager's process finds only what Windows itself ships.
system_dll='^(kernel32|advapi32|ole32|oleaut32|shell32|shlwapi|msvcrt|api-ms-win-[a-z0-9-]+)\.dll$'
for binary in "$build/bin/kestrane_shell.dll" "$build/bin/kestrane.exe" \
    "$build/tests/kestrane_shell_tests.exe"; do
    while read -r dll; do
        if ! [[ "${dll,,}" =~ $system_dll ]]; then
            echo "$binary imports $dll, which is not a system DLL" >&2
            exit 1
        fi
    done < <(x86_64-w64-mingw32-objdump -p "$binary" | awk '/DLL Name:/ { print $3 }')
done

# Debian installs no wine64 command: its 64-bit loader lives in /usr/lib/wine.
wine=$(command -v wine64 || true)
[[ -n "$wine" ]] || wine=/usr/lib/wine/wine64
[[ -x "$wine" ]] || wine=$(command -v wine)

prefix=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-wine.XXXXXX")
export WINEPREFIX="$prefix" WINEDEBUG=-all
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
}
trap cleanup EXIT

started=$SECONDS
# One server for the whole run: without it every start of a Wine process is slow.
wineserver -p
"$wine" wineboot -i >/dev/null 2>&1
prefix_ready=$SECONDS

# The system's interface language decides when the stored one cannot, so that part runs once
# with each. Wine takes the language from the locale's name (a French locale need not be
# installed) and file names through its codeset, which C.UTF-8 always provides.
tests="$build/tests/kestrane_shell_tests.exe"
LC_ALL=C.UTF-8 KESTRANE_EXPECTED_SYSTEM_LANGUAGE=en "$wine" "$tests"
LC_ALL=fr_FR.UTF-8 KESTRANE_EXPECTED_SYSTEM_LANGUAGE=fr "$wine" "$tests" \
    --gtest_filter='StoredLanguage.SystemLanguageDecidesWithoutAUsableName'
echo "Wine step: $((SECONDS - started)) s ($((prefix_ready - started)) s for the new prefix," \
    "$((SECONDS - prefix_ready)) s for the suite)"
