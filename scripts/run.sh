#!/usr/bin/env bash
# Runs Wirelens, building it (and installing its Debian packages) first when
# needed: the window when there is a display ($DISPLAY or $WAYLAND_DISPLAY),
# else the headless monitor wirelens-cli. Arguments are passed on, e.g.
# --listen 127.0.0.1:9000 or --replay FILE.har; both capture as a forward
# proxy on 127.0.0.1:8888 unless told otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  program=wirelens
else
  program=wirelens-cli
fi
if [[ ! -x "$build/bin/wirelens" || ! -x "$build/bin/wirelens-cli" || ! -e "$build/bin/libtapline.so" ]]; then
  bash "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(nproc)" --target wirelens wirelens-cli tapline
fi
exec "$build/bin/$program" "$@"
