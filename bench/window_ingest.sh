#!/usr/bin/env bash
# Window ingest benchmark: replays one generated HAR (default one million
# exchanges) into the window under the offscreen platform and into the
# headless monitor, and prints both rates and their ratio (goal: >= 0.5).
#   bench/window_ingest.sh [N] [--build DIR] [--runs R]
# Each run is timed from start to exit, so both include reading the HAR and
# freeing the log. With --runs, the two alternate R times and the best time
# of each counts (the machine may be shared).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build/release"
count=1000000
runs=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    [0-9]*) count=$1; shift ;;
    *) echo "usage: $0 [N] [--build DIR] [--runs R]" >&2; exit 2 ;;
  esac
done
for exe in wirelens wirelens-cli libtapline.so; do
  [[ -e "$build/bin/$exe" ]] || { echo "window_ingest: $build/bin/$exe not found; build wirelens and wirelens-cli" >&2; exit 1; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/window_ingest.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
har="$tmp/bench.har"
echo "generating $count exchanges ..." >&2
python3 "$repo/bench/make_har.py" -n "$count" -o "$har"
: > "$tmp/settings.ini"  # rules and layout stay out of the user's settings

now() { date +%s.%N; }
run() {  # label, command...
  local label=$1; shift
  local start end
  start=$(now)
  "$@" >/dev/null 2>"$tmp/$label.err" || { echo "window_ingest: $label failed:" >&2; cat "$tmp/$label.err" >&2; exit 1; }
  end=$(now)
  python3 -c "print(f'{$end - $start:.3f}')"
}

cli_times=() win_times=()
for ((r = 0; r < runs; r++)); do
  cli_times+=("$(run cli "$build/bin/wirelens-cli" --replay "$har" --quiet --settings "$tmp/settings.ini")")
  win_times+=("$(QT_QPA_PLATFORM=offscreen run window "$build/bin/wirelens" --replay "$har" --exit-after-replay \
                 --settings "$tmp/settings.ini")")
done
echo "cli runs: ${cli_times[*]} s; window runs: ${win_times[*]} s" >&2
python3 - "$count" "${cli_times[*]}" "${win_times[*]}" <<'PY'
import sys
n = int(sys.argv[1])
cli = min(float(t) for t in sys.argv[2].split())
win = min(float(t) for t in sys.argv[3].split())
print(f"exchanges        {n}")
print(f"wirelens-cli     {cli:8.2f} s  {n / cli:10.0f} exchanges/s")
print(f"wirelens window  {win:8.2f} s  {n / win:10.0f} exchanges/s")
print(f"ratio window/cli {cli / win:8.2f}  (goal >= 0.5)")
PY
