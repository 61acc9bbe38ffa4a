#!/usr/bin/env bash
# Builds the .deb from a fresh clone, installs it with dpkg -i, checks that the installed program answers
# -list and that the desktop entry and icon are in place, then removes the package.
# Needs root (the test machine runs as root). Usage: deb-test.sh LOGDIR
set -uo pipefail
cd "$(dirname "$0")/.."
out=${1:-test-output}
mkdir -p "$out"
SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"

# Built from a fresh clone of what is committed, as a new Linux user builds it: the
# script runs the set-up it needs, and a failure says why.
clone=$(mktemp -d)
trap 'rm -rf "$clone"' EXIT
git clone -q "$PWD" "$clone/orvel-onboard" || { echo "deb: git clone failed"; exit 1; }
deb=$(bash "$clone/orvel-onboard/scripts/package.sh" 2>"$out/package.log" | tail -n1) ||
  { cat "$out/package.log"; echo "deb: package.sh failed in a fresh clone"; exit 1; }
[ -f "$deb" ] || { cat "$out/package.log"; echo "deb: package.sh printed no package"; exit 1; }
$SUDO dpkg -i "$deb" >"$out/deb-install.log" 2>&1 || { cat "$out/deb-install.log"; echo "deb: dpkg -i failed"; exit 1; }

home=$(mktemp -d)
rc=0
check() { if eval "$2"; then echo "ok - $1"; else echo "not ok - $1"; rc=1; fi; }
mkdir -p "$home/.codex"
ORVEL_ONBOARD_HOME="$home" ORVEL_ONBOARD_DATA="$home/data" /usr/bin/orvel-onboard -list >"$home/list.txt" 2>"$home/list.err"
status=$?
check "the installed program answers -list with status 0" '[ "$status" = 0 ]'
check "the list has a header and eighteen rows" '[ "$(wc -l <"$home/list.txt")" = 19 ]'
check "Codex is found in the given home" 'grep -qE "^codex +Codex +已安装" "$home/list.txt"'
check "the desktop entry is installed and valid" 'grep -qx "Exec=orvel-onboard" /usr/share/applications/orvel-onboard.desktop'
check "the copyright file is in place" 'grep -q "^Upstream-Name: orvel-onboard" /usr/share/doc/orvel-onboard/copyright'
check "the icon is a PNG" '[ "$(head -c 8 /usr/share/icons/hicolor/256x256/apps/orvel-onboard.png | od -An -tx1 | tr -d " \n")" = 89504e470d0a1a0a ]'
cat "$home/list.txt" "$home/list.err"
rm -rf "$home"
$SUDO dpkg -r orvel-onboard >>"$out/deb-install.log" 2>&1 || { echo "deb: dpkg -r failed"; rc=1; }
check "the package is removed again" '[ ! -e /usr/bin/orvel-onboard ]'
exit $rc
