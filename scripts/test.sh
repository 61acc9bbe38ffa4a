#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds both targets and runs every test: the unit
# tests natively with sanitizers and cross-built under Wine, then the end-to-end and
# browser tests against the real programs.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh || exit 1

out="$root/test-output"
mkdir -p "$out"
fail=0
passed=0
failed=0

step() { printf '\n==== %s\n' "$*"; }
# Adds the counts that a runner printed to the totals.
count_gtest() {
  local log=$1 p f
  p=$(grep -a -E '^\[  PASSED  \] [0-9]+ test' "$log" | tail -n1 | grep -o -E '[0-9]+' | head -n1)
  f=$(grep -a -E '^\[  FAILED  \] [0-9]+ test' "$log" | tail -n1 | grep -o -E '[0-9]+' | head -n1)
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0}))
}
count_node() {
  local log=$1 p f
  p=$(grep -a -E '^# pass [0-9]+' "$log" | tail -n1 | grep -o -E '[0-9]+')
  f=$(grep -a -E '^# fail [0-9]+' "$log" | tail -n1 | grep -o -E '[0-9]+')
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0}))
}

step "native build (address and undefined-behaviour sanitizers)"
cmake -S . -B build/asan -G Ninja -DORVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null &&
  ninja -C build/asan orvel-onboard unit_tests || exit 1

step "Windows build (mingw-w64)"
cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null &&
  ninja -C build/win orvel-onboard unit_tests || exit 1

export WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-orvel}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "preparing the Wine prefix"
  wineboot -i >/dev/null 2>&1
fi
wineserver -p 2>/dev/null  # keep one Wine server for all the runs below

step "unit tests, native"
build/asan/unit_tests 2>&1 | tee "$out/unit-native.log"
[ "${PIPESTATUS[0]}" = 0 ] || fail=1
count_gtest "$out/unit-native.log"

step "unit tests, Windows under Wine"
(cd build/win && wine ./unit_tests.exe) 2>&1 | tee "$out/unit-wine.log"
[ "${PIPESTATUS[0]}" = 0 ] || fail=1
count_gtest "$out/unit-wine.log"

if [ -x tests/yaml-suite/run.sh ]; then
  step "YAML test suite"
  bash tests/yaml-suite/run.sh 2>&1 | tee "$out/yaml-suite.log"
  [ "${PIPESTATUS[0]}" = 0 ] || fail=1
fi

step "end-to-end and browser tests (native and Windows under Wine)"
node --test --test-concurrency=2 tests/e2e/ 2>&1 | tee "$out/e2e.log"
[ "${PIPESTATUS[0]}" = 0 ] || fail=1
count_node "$out/e2e.log"

wineserver -k 2>/dev/null || true
echo
echo "all: $passed passed, $failed failed"
[ "$fail" = 0 ] && [ "$failed" = 0 ]
