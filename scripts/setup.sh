#!/usr/bin/env bash
# Installs everything a fresh Debian machine needs to build, run and test orvel-onboard.
# Safe to run again: each step checks first. With --build it stops once a build can run
# (the packages and the header-only libraries). With --clients (scripts/test.sh passes it)
# it also installs the real clients of the acceptance suite (tests/clients/install.mjs)
# into their cache outside the clone.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"

# fonts-wqy-microhei: a CJK font, so the browser tests' screenshots show the page's Chinese.
# imagemagick: screenshots of the virtual display in the window tests.
# ccache: both builds go through it, its cache outside the clone (cmake/ccache.cmake).
# libsecret-1-dev: the Linux build keeps the key in the desktop's Secret Service;
# gnome-keyring and dbus: the tests run a real keyring in a session bus of their own.
need_pkgs=()
for p in build-essential cmake ninja-build pkg-config git ca-certificates \
         g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev \
         wine wine64 xvfb xauth libgtest-dev libbenchmark-dev libyaml-dev libsimdjson-dev rapidjson-dev nlohmann-json3-dev libssl-dev \
         libtomlplusplus-dev dpkg-dev chromium fonts-wqy-microhei imagemagick ccache \
         libsecret-1-dev gnome-keyring dbus; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need_pkgs+=("$p")
done

# Node.js may come from elsewhere than Debian; only install it when missing.
command -v npm >/dev/null 2>&1 || need_pkgs+=(nodejs npm)

# Debian's source packages, for cpp-httplib's header-only form. The address and suites
# come from the machine's own Debian sources (a local mirror included), never from here.
debian_source() {
  local codename uri="" suites=""
  codename="$(. /etc/os-release; echo "${VERSION_CODENAME:-}")"
  local lists=()
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != /etc/apt/sources.list.d/orvel-deb-src.sources ] && lists+=("$f")
  done
  if [ ${#lists[@]} -gt 0 ]; then
    # deb822 stanzas: the first "deb" stanza whose suites include this release.
    read -r uri suites < <(awk -v rel="$codename" '
      function flush() { if (types ~ /(^| )deb( |$)/ && uri != "" && (rel == "" || (" " suites " ") ~ (" " rel " "))) { print uri, suites; found = 1; exit } types = uri = suites = "" }
      /^[[:space:]]*$/ { flush(); next }
      /^Types:/ { sub(/^Types:[[:space:]]*/, ""); types = $0 }
      /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); split($0, u, /[[:space:]]+/); uri = u[1] }
      /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites = $0 }
      END { if (!found) flush() }' "${lists[@]}") || true
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    # One-line form: "deb [options] URI SUITE COMPONENTS..."
    read -r uri suites < <(awk -v rel="$codename" '
      $1 == "deb" { i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ } if (rel == "" || $(i + 1) == rel) { print $i, $(i + 1); exit } }' \
      /etc/apt/sources.list) || true
  fi
  [ -n "$uri" ] || return 1
  [ -n "$suites" ] || suites="$codename"
  printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' "$uri" "$suites"
}

src_list=/etc/apt/sources.list.d/orvel-deb-src.sources
if [ ! -f "$src_list" ]; then
  entry=$(debian_source) || { echo "setup: no Debian source (deb) entry found in /etc/apt to take the deb-src address from" >&2; exit 1; }
  printf '%s\n' "$entry" | $SUDO tee "$src_list" >/dev/null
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

# --build: only what a build needs (scripts/package.sh); the test tools stop here.
[ "${1:-}" = "--build" ] && exit 0

if [ -f package.json ] && { [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; }; then
  npm ci --no-audit --no-fund --loglevel=error
fi

if [ "${1:-}" = "--clients" ]; then
  # A client that cannot be installed is recorded and later reported skipped; it does not
  # stop the set-up.
  node tests/clients/install.mjs
fi
