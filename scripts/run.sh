#!/usr/bin/env bash
# Runs Wirelens, building it (and installing its Debian packages) first when
# needed. Arguments are passed on, e.g. --listen 127.0.0.1:9000 or --replay FILE.har.
# The window arrives in a later version; today this starts the headless monitor,
# a forward proxy on 127.0.0.1:8888 unless told otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
if [[ ! -x "$build/bin/wirelens-cli" ]]; then
  bash "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(nproc)" --target wirelens-cli tapline
fi
exec "$build/bin/wirelens-cli" "$@"
