#!/bin/sh
# HAR open and save of ENTRIES entries (default 200000) against Python's json
# reading of the same files, in one run. Usage: har_save_open_bench.sh BUILD_DIR [ENTRIES]
set -eu
build=${1:?build directory}
entries=${2:-200000}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/../make_har.py" -n "$entries" -o "$work/in.har" >/dev/null
"$build/bench/har/har_save_bench" "$work/in.har" "$work/out.har"
for f in in.har out.har; do
  mb=$(stat -c %s "$work/$f" | awk '{printf "%.1f", $1 / 1e6}')
  start=$(date +%s.%N)
  /usr/bin/python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$work/$f"
  end=$(date +%s.%N)
  echo "python_json_load file=$f mb=$mb s=$(echo "$end - $start" | bc) mb_per_s=$(echo "$mb / ($end - $start)" | bc)"
done
