#!/usr/bin/env bash
# The Linux key store against a real GNOME Keyring: a session bus of its own
# (dbus-run-session), a keyring daemon started in it and unlocked at once so that no
# prompt appears, then the Secret Service unit tests and the program's own
# remember-the-key test. Both end with the session. Usage: keyring-test.sh LOGDIR
set -uo pipefail
cd "$(dirname "$0")/.."
out=${1:-test-output}
mkdir -p "$out"
export ORVEL_EXPECT_SECRET_SERVICE=1
exec dbus-run-session -- bash -c '
  set -uo pipefail
  home=$(mktemp -d)
  trap "rm -rf \"$home\"" EXIT
  # The daemon keeps its keyring files under this HOME, away from the user'"'"'s own.
  export HOME="$home" XDG_DATA_HOME="$home/.local/share"
  # A fresh login keyring, unlocked with a random password of this run (an empty one
  # creates no keyring at all).
  pw=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d " \n")
  eval "$(printf "%s" "$pw" | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
  rc=0
  build/asan/unit_tests --gtest_filter="SecretService.*:Settings.*" 2>&1 | tee "'"$out"'/keyring-unit.log"
  [ "${PIPESTATUS[0]}" = 0 ] || rc=1
  ORVEL_E2E_TARGETS=native node --test tests/e2e/keyring.test.mjs 2>&1 | tee "'"$out"'/keyring-e2e.log"
  [ "${PIPESTATUS[0]}" = 0 ] || rc=1
  exit $rc
'
