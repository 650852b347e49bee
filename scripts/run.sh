#!/usr/bin/env bash
# Runs Wirelens, after installing any missing Debian packages and an
# incremental build: the window when there is a display ($DISPLAY or $WAYLAND_DISPLAY),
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
# Always the package check and the incremental build: after a pull the
# binaries may be stale, and when nothing changed both take a moment.
bash "$root/scripts/install-deps.sh"
[[ -f "$build/build.ninja" ]] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target wirelens wirelens-cli tapline >&2
exec "$build/bin/$program" "$@"
