#!/usr/bin/env bash
# Sets up, builds and starts orvel-onboard in web mode on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEL_TESTS=OFF >/dev/null
ninja -C build/native orvel-onboard
exec build/native/orvel-onboard -serve "$@"
