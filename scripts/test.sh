#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds both targets and runs every test: the unit
# tests natively with sanitizers and cross-built under Wine, then the end-to-end and
# browser tests against the real programs, and the real clients against what the program
# wrote (tests/clients).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh --clients || exit 1

out="$root/test-output"
mkdir -p "$out"
fail=0
passed=0
failed=0
skipped=0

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
  local log=$1 p f s
  p=$(grep -a -E '^# pass [0-9]+' "$log" | tail -n1 | grep -o -E '[0-9]+')
  f=$(grep -a -E '^# fail [0-9]+' "$log" | tail -n1 | grep -o -E '[0-9]+')
  s=$(grep -a -E '^# skipped [0-9]+' "$log" | tail -n1 | grep -o -E '[0-9]+')
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0}))
  skipped=$((skipped + ${s:-0}))
}

step "native build (address and undefined-behaviour sanitizers)"
cmake -S . -B build/asan -G Ninja -DORVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null &&
  ninja -C build/asan orvel-onboard unit_tests || exit 1

step "Windows build (mingw-w64)"
cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null &&
  ninja -C build/win orvel-onboard unit_tests window_tests win_helper fake_webview2 || exit 1

export WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-orvel}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "preparing the Wine prefix"
  wineboot -i >/dev/null 2>&1
fi
wineserver -p 2>/dev/null  # keep one Wine server for all the runs below
# Start Wine's own services now, detached from any pipe: started later by a test, they
# would inherit its output pipe and keep the reader waiting after the test has ended.
wine cmd.exe /c exit </dev/null >/dev/null 2>&1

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

step "real clients run offline against a fake station (tests/clients)"
node --test --test-concurrency=2 tests/clients/ 2>&1 | tee "$out/clients.log"
[ "${PIPESTATUS[0]}" = 0 ] || fail=1
count_node "$out/clients.log"
# The generated homes' figures (homes tried, held, refused, failed), as their file printed them.
grep -a -o 'generated homes (seed .*' "$out/clients.log" | tail -n1

wineserver -k 2>/dev/null || true

step "Secret Service: a real keyring daemon in a session bus of its own"
bash scripts/keyring-test.sh "$out" || fail=1
count_gtest "$out/keyring-unit.log"
count_node "$out/keyring-e2e.log"

step "the .deb: built, installed with dpkg -i, answering -list, removed"
bash scripts/deb-test.sh "$out" 2>&1 | tee "$out/deb.log"
[ "${PIPESTATUS[0]}" = 0 ] || fail=1
passed=$((passed + $(grep -c '^ok - ' "$out/deb.log")))
failed=$((failed + $(grep -c '^not ok - ' "$out/deb.log")))

step "native window, WebView2 host and clipboard under Wine on a virtual display"
# A display number nobody uses, and a Wine prefix of the window tests' own that was
# first started on a display (Wine binds a prefix's display driver at its first start).
disp=""
for n in $(seq 90 150); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then disp=$n; break; fi
done
Xvfb ":$disp" -screen 0 1600x1000x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$disp" ] && break; sleep 0.2; done
(
  export DISPLAY=":$disp" WINEPREFIX="${ORVEL_WINDOW_PREFIX:-$HOME/.wine-orvel-x}"
  [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
  wine regedit /S "Z:${root//\//\\}/tests/window/prefix.reg" >/dev/null 2>&1
  wineserver -p 2>/dev/null
  (cd build/win && wine ./window_tests.exe) 2>&1 | tee "$out/window-wine.log"
  rc=${PIPESTATUS[0]}
  node --test --test-concurrency=1 tests/window/ 2>&1 | tee "$out/window-e2e.log"
  rc2=${PIPESTATUS[0]}
  wineserver -k 2>/dev/null || true
  [ "$rc" = 0 ] && [ "$rc2" = 0 ]
) || fail=1
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
count_gtest "$out/window-wine.log"
count_node "$out/window-e2e.log"

echo
echo "all: $passed passed, $failed failed, $skipped skipped"
[ "$fail" = 0 ] && [ "$failed" = 0 ]
