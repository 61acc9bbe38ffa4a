#!/usr/bin/env bash
# Installs everything a fresh Debian machine needs to build, run and test orvel-onboard.
# Safe to run again: each step checks first.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"

# fonts-wqy-microhei: a CJK font, so the browser tests' screenshots show the page's Chinese.
# imagemagick: screenshots of the virtual display in the window tests.
need_pkgs=()
for p in build-essential cmake ninja-build pkg-config git ca-certificates \
         g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev \
         wine wine64 xvfb xauth libgtest-dev libbenchmark-dev nlohmann-json3-dev libssl-dev \
         libtomlplusplus-dev dpkg-dev chromium fonts-wqy-microhei imagemagick; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need_pkgs+=("$p")
done

# Node.js may come from elsewhere than Debian; only install it when missing.
command -v npm >/dev/null 2>&1 || need_pkgs+=(nodejs npm)

src_list=/etc/apt/sources.list.d/orvel-deb-src.sources
if [ ! -f "$src_list" ]; then
  # Debian's source packages, for cpp-httplib's header-only form.
  suites=$(grep -h '^Suites:' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1 | cut -d' ' -f2- || true)
  [ -n "$suites" ] || suites="$(. /etc/os-release; echo "$VERSION_CODENAME")"
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$suites" | $SUDO tee "$src_list" >/dev/null
  fresh_lists=1
fi

if [ ${#need_pkgs[@]} -gt 0 ] || [ -n "${fresh_lists:-}" ]; then
  $SUDO apt-get update -qq
fi
if [ ${#need_pkgs[@]} -gt 0 ]; then
  echo "setup: installing ${need_pkgs[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need_pkgs[@]}" >/dev/null
fi

mkdir -p .deps/include
if [ ! -f .deps/include/httplib.h ]; then
  rm -rf .deps/httplib-src && mkdir -p .deps/httplib-src
  (cd .deps/httplib-src && apt-get source -qq cpp-httplib >/dev/null 2>&1)
  hdr=$(find .deps/httplib-src -maxdepth 2 -name httplib.h | head -n1)
  [ -n "$hdr" ] || { echo "setup: httplib.h not found in Debian's cpp-httplib source" >&2; exit 1; }
  cp "$hdr" .deps/include/httplib.h
fi
if [ ! -d .deps/include/nlohmann ]; then
  cp -r /usr/include/nlohmann .deps/include/nlohmann
fi

if [ -f package.json ] && { [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; }; then
  npm ci --no-audit --no-fund --loglevel=error
fi
