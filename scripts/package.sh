#!/usr/bin/env bash
# Builds the Linux package: build/deb/orvel-onboard_VERSION_ARCH.deb holding the program
# (Release build, stripped), its desktop entry and its icon. The dependencies are the
# ones dpkg-shlibdeps reads off the binary, plus xdg-utils to open the browser.
# Prints the package's path on its last line.
# From a fresh clone it first runs the part of scripts/setup.sh a build needs. Every
# failure says what failed on standard error.
set -euo pipefail
trap 'echo "package: failed: $BASH_COMMAND (line $LINENO)" >&2' ERR
cd "$(dirname "$0")/.."
root=$(pwd)
version=1.0.5

missing=()
for tool in cmake ninja g++ pkg-config python3 strip dpkg dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -f .deps/include/httplib.h ] || missing+=(".deps/include/httplib.h")
[ -d .deps/include/nlohmann ] || missing+=(".deps/include/nlohmann")
if [ ${#missing[@]} -gt 0 ]; then
  echo "package: missing ${missing[*]}; running scripts/setup.sh --build" >&2
  if ! bash scripts/setup.sh --build >&2; then
    trap - ERR
    echo "package: scripts/setup.sh --build failed; install what is missing above (as root or with sudo) and run again" >&2
    exit 1
  fi
fi
arch=$(dpkg --print-architecture)

mkdir -p build/deb
log="$root/build/deb/build.log"
if ! { cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEL_TESTS=OFF &&
       ninja -C build/native orvel-onboard; } >"$log" 2>&1; then
  trap - ERR
  tail -n 40 "$log" >&2
  echo "package: the build failed; its whole output is in $log" >&2
  exit 1
fi

stage="$root/build/deb/stage"
rm -rf "$stage"
mkdir -p "$stage/DEBIAN" "$stage/usr/bin" "$stage/usr/share/applications" \
         "$stage/usr/share/icons/hicolor/256x256/apps" "$stage/usr/share/doc/orvel-onboard"
install -m 0755 build/native/orvel-onboard "$stage/usr/bin/orvel-onboard"
strip --strip-unneeded "$stage/usr/bin/orvel-onboard"
install -m 0644 resources/linux/orvel-onboard.desktop "$stage/usr/share/applications/orvel-onboard.desktop"

# The 256-pixel image of the Windows icon (stored there as PNG) is the desktop icon.
python3 - resources/orvel-onboard.ico "$stage/usr/share/icons/hicolor/256x256/apps/orvel-onboard.png" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
count = struct.unpack_from('<H', data, 4)[0]
for i in range(count):
    w, h, _, _, _, _, size, offset = struct.unpack_from('<BBBBHHII', data, 6 + 16 * i)
    if w == 0 and h == 0:
        png = data[offset:offset + size]
        if not png.startswith(b'\x89PNG'):
            sys.exit('the 256-pixel icon entry is not a PNG')
        open(sys.argv[2], 'wb').write(png)
        break
else:
    sys.exit('no 256-pixel entry in the icon')
PY
chmod 0644 "$stage/usr/share/icons/hicolor/256x256/apps/orvel-onboard.png"
printf 'orvel-onboard %s\nBuilt from the orvel-onboard sources; see README.md there.\n' "$version" \
  >"$stage/usr/share/doc/orvel-onboard/README"
# Debian policy: every package carries its copyright file.
install -m 0644 resources/linux/copyright "$stage/usr/share/doc/orvel-onboard/copyright"

# dpkg-shlibdeps wants a source package's control file to read from.
shlib="$root/build/deb/shlibdeps"
rm -rf "$shlib" && mkdir -p "$shlib/debian"
printf 'Source: orvel-onboard\n\nPackage: orvel-onboard\nArchitecture: any\n' >"$shlib/debian/control"
depends=$(cd "$shlib" && dpkg-shlibdeps -O "$stage/usr/bin/orvel-onboard" | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
cat >"$stage/DEBIAN/control" <<CONTROL
Package: orvel-onboard
Version: $version
Architecture: $arch
Maintainer: Orvel <support@orvel.invalid>
Installed-Size: $size
Depends: $depends
Recommends: xdg-utils, gnome-keyring | kwalletmanager
Section: devel
Priority: optional
Description: Orvel 接入助手 - 中转站客户端配置工具
 Connects the AI coding clients installed on this machine (Claude Code, Codex,
 OpenCode, Qwen Code, Pi, Kimi Code and others) to a relay station: verifies the
 station's key, then writes each chosen client's own configuration with a backup
 before and a copy after every write. Runs its page in the browser, or from the
 command line (orvel-onboard -list, -apply, -undo, -restore).
CONTROL

deb="$root/build/deb/orvel-onboard_${version}_${arch}.deb"
dpkg-deb --root-owner-group --build "$stage" "$deb" >/dev/null
echo "$deb"
