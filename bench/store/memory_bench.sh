#!/usr/bin/env bash
# Memory benchmark of the content store: pushes GB of response bodies (1 MiB
# and 64 KiB, alternating runs of wrk at 50 connections) from a loopback nginx
# through wirelens-cli, and reports its peak resident size against
#   budget + 400 bytes per exchange + 200 MB.
# The monitor streams --save-all into a FIFO read by read_log_bodies.py, so
# every body is read back once without touching the disk; the first and the
# last exchange fetch files of their own, and their bodies' sha256 in the log
# must equal the files'.
#   bench/store/memory_bench.sh [--build DIR] [--gb N] [--budget MB]
# Needs: wrk nginx-light curl python3 (scripts/install-deps.sh --bench).
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
bench_name=memory_bench
# shellcheck source=bench/lib/bench_common.sh
source "$repo/bench/lib/bench_common.sh"
build="$repo/build"
gb=20
budget=256
bench_usage="$0 [--build DIR] [--gb N] [--budget MB]"
bench_option() {
  case "$1" in
    --gb) gb=$2 ;;
    --budget) budget=$2 ;;
    *) return 1 ;;
  esac
}
bench_options "$@"
bench_need wrk nginx curl python3 sha256sum /usr/bin/time
cli="$build/bin/wirelens-cli"
[[ -x "$cli" ]] || { echo "memory_bench: $cli not found; build wirelens-cli and tapline" >&2; exit 1; }

bench_start

mkdir -p "$tmp/www"
for f in 1m first last; do head -c 1048576 /dev/urandom >"$tmp/www/$f.bin"; done
head -c 65536 /dev/urandom >"$tmp/www/64k.bin"
bench_origin

mkfifo -m 600 "$tmp/all.log"
python3 "$repo/bench/store/read_log_bodies.py" "$tmp/all.log" >"$tmp/bodies.txt" &
reader=$!
pids+=($reader)

proxy_port=$(free_port)
/usr/bin/time -f '%M' -o "$tmp/maxrss" "$cli" --listen "127.0.0.1:$proxy_port" --quiet \
  --memory-budget "$budget" --save-all "$tmp/all.log" >"$tmp/logs/cli.out" 2>"$tmp/logs/cli.err" &
timer=$!
pids+=($timer)
wait_port "$proxy_port" wirelens-cli
monitor=$(pgrep -P "$timer")

fetch() { curl -s -o /dev/null --noproxy '' -x "http://127.0.0.1:$proxy_port" "http://127.0.0.1:$origin_port/$1"; }
cat >"$tmp/proxy.lua" <<'LUA'
local file = os.getenv("BENCH_FILE")
local origin = os.getenv("BENCH_ORIGIN")
wrk.path = "http://" .. origin .. "/" .. file
wrk.headers["Host"] = origin
LUA

fetch first.bin
target=$((gb * 1024 * 1024 * 1024))
pushed=0
requests=2
start=$(date +%s)
round=0
while [[ $pushed -lt $target ]]; do
  file=1m.bin
  [[ $((round % 2)) -eq 1 ]] && file=64k.bin
  round=$((round + 1))
  # Rounds of 10 s; the last one only as long as the bytes left take at the
  # rate seen so far, so the push ends near the target.
  seconds=10
  if [[ $pushed -gt 0 ]]; then
    seconds=$(( ( (target - pushed) * $(( $(date +%s) - start )) + pushed - 1 ) / pushed + 1 ))
    [[ $seconds -gt 10 ]] && seconds=10
  fi
  BENCH_FILE=$file BENCH_ORIGIN="127.0.0.1:$origin_port" \
    wrk -t2 -c50 -d"${seconds}s" --timeout 5s -s "$tmp/proxy.lua" "http://127.0.0.1:$proxy_port/" >"$tmp/wrk.out" 2>&1 || true
  read -r n bytes < <(python3 - "$tmp/wrk.out" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
m = re.search(r"(\d+) requests in [\d.]+\w+, ([\d.]+)([KMGT]?B) read", text)
if not m: print(0, 0); sys.exit()
scale = {"B": 1, "KB": 1 << 10, "MB": 1 << 20, "GB": 1 << 30, "TB": 1 << 40}[m.group(3)]
print(m.group(1), int(float(m.group(2)) * scale))
PY
)
  [[ $n -gt 0 ]] || { echo "memory_bench: wrk made no requests:" >&2; cat "$tmp/wrk.out" >&2; exit 1; }
  requests=$((requests + n))
  pushed=$((pushed + bytes))
  printf 'round %3d  %-8s %7d requests  %6.2f GB pushed  monitor RSS %s\n' "$round" "$file" "$n" \
    "$(python3 -c "print($pushed / 2**30)")" "$(awk '/VmRSS/ {print $2 " kB"}' "/proc/$monitor/status")"
done
fetch last.bin
elapsed=$(( $(date +%s) - start ))

kill -TERM "$monitor"
wait "$timer" || true
wait "$reader" || true
peak_kb=$(tail -1 "$tmp/maxrss")
read -r first last <"$tmp/bodies.txt"
want_first=$(sha256sum "$tmp/www/first.bin" | cut -d' ' -f1)
want_last=$(sha256sum "$tmp/www/last.bin" | cut -d' ' -f1)
limit_kb=$(( (budget * 1048576 + 400 * requests + 200 * 1048576) / 1024 ))

echo
echo "pushed:        $(python3 -c "print(f'{$pushed / 2**30:.2f}')") GB in ${elapsed}s, $requests exchanges"
echo "peak RSS:      $((peak_kb / 1024)) MB (limit: budget $budget MB + 400 B x $requests + 200 MB = $((limit_kb / 1024)) MB)"
echo "first body:    $([[ $first == "$want_first" ]] && echo same || echo DIFFERENT)"
echo "last body:     $([[ $last == "$want_last" ]] && echo same || echo DIFFERENT)"
[[ -s "$tmp/logs/cli.err" ]] && { echo "monitor said:"; cat "$tmp/logs/cli.err"; }
[[ $peak_kb -le $limit_kb && $first == "$want_first" && $last == "$want_last" ]]
