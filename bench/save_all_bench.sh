#!/usr/bin/env bash
# Saving benchmark: replays a generated HAR (default 400000 exchanges) into the
# headless monitor with --save-all and --save-summary and times the whole run,
# start to exit, next to a run that saves nothing (the replay alone); the
# difference is what saving costs.
#   bench/save_all_bench.sh [N] [--build DIR] [--har FILE] [--reference DIR]
# --reference DIR times a folder holding another wirelens-cli (and its
# libtapline.so), e.g. a build of an earlier commit, on the same HAR, and
# checks that both wrote the same files (the summary's time column aside).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build/release"
count=400000
har=""
reference=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --har) har=$2; shift 2 ;;
    --reference) reference=$2; shift 2 ;;
    [0-9]*) count=$1; shift ;;
    *) echo "usage: $0 [N] [--build DIR] [--har FILE] [--reference DIR]" >&2; exit 2 ;;
  esac
done
for dir in "$build/bin" ${reference:+"$reference"}; do
  [[ -x "$dir/wirelens-cli" && -e "$dir/libtapline.so" ]] ||
    { echo "save_all_bench: $dir needs wirelens-cli and libtapline.so" >&2; exit 1; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/save_all_bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
if [[ -z "$har" ]]; then
  har="$tmp/bench.har"
  echo "generating $count exchanges ..." >&2
  python3 "$repo/bench/make_har.py" -n "$count" -o "$har"
fi
: >"$tmp/empty.ini"
# Read once so the first run does not pay for a cold page cache.
cat "$har" >/dev/null

# Seconds from start to exit of one replay; extra arguments go to the monitor.
timed_run() {
  local cli=$1; shift
  local start end
  start=$(date +%s.%N)
  "$cli" --replay "$har" --quiet --settings "$tmp/empty.ini" "$@" >/dev/null
  end=$(date +%s.%N)
  python3 -c "print(f'{$end - $start:.1f}')"
}

# Prints "replay saving" seconds for one monitor; its files land in $2.
measure() {
  local cli=$1/wirelens-cli out=$2
  mkdir -p "$out"
  local alone saving
  alone=$(timed_run "$cli")
  saving=$(timed_run "$cli" --save-all "$out/all.log" --save-summary "$out/summary.log")
  echo "$alone $saving"
}

read -r alone total < <(measure "$build/bin" "$tmp/this")
echo "this build: replay alone ${alone} s, replay with --save-all and --save-summary ${total} s," \
     "saving $(python3 -c "print(f'{$total - $alone:.1f}')") s"
[[ -z "$reference" ]] && exit 0

read -r ref_alone ref_total < <(measure "$reference" "$tmp/reference")
echo "reference:  replay alone ${ref_alone} s, replay with --save-all and --save-summary ${ref_total} s," \
     "saving $(python3 -c "print(f'{$ref_total - $ref_alone:.1f}')") s"
python3 -c "print(f'saving time, this build / reference: {($total - $alone) / max($ref_total - $ref_alone, 0.1):.2f}')"

# The time column depends on the run; every other byte must agree.
strip_time() { sed -E 's/ \| [0-9]+\.[0-9]{3}\r$//' "$1"; }
if cmp -s "$tmp/this/all.log" "$tmp/reference/all.log" &&
   cmp -s <(strip_time "$tmp/this/summary.log") <(strip_time "$tmp/reference/summary.log"); then
  echo "files: the same"
else
  echo "files: DIFFERENT (all.log or summary.log)"
  exit 1
fi
