#!/usr/bin/env bash
# Passive capture benchmark: wrk at 50 connections against a private nginx on
# loopback for DURATION seconds, first alone, then with
#   wirelens-cli --sniff lo --sniff-filter "tcp port P" --save-summary ...
# capturing it. Reports nginx's requests/s both times (goal: >= 0.7 of it
# kept), the exchanges wrk completed against the rows logged (goal: all of
# them, none failed by a capture gap) and the capture's CPU share from
# /proc/<pid>/stat.
#   bench/sniff/sniff_bench.sh [--build DIR] [--duration SECONDS] [--connections N]
# Needs: wrk nginx-light (scripts/install-deps.sh --bench), CAP_NET_RAW for wirelens-cli.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
bench_name=sniff_bench
# shellcheck source=bench/lib/bench_common.sh
source "$repo/bench/lib/bench_common.sh"
build="$repo/build"
duration=10
conns=50
bench_usage="$0 [--build DIR] [--duration SECONDS] [--connections N]"
bench_options "$@"
bench_need wrk nginx python3
cli="$build/bin/wirelens-cli"
[[ -x "$cli" ]] || { echo "sniff_bench: $cli not found; build wirelens-cli and tapline first" >&2; exit 1; }

bench_start

mkdir -p "$tmp/www"
head -c 1024 /dev/urandom >"$tmp/www/1k.bin"
bench_origin
port=$origin_port

# Prints "requests/s completed-requests" from a wrk run.
run_wrk() {
  wrk -t2 -c"$conns" -d"${duration}s" --timeout 5s "http://127.0.0.1:$port/1k.bin" >"$tmp/wrk.out" 2>&1 || true
  awk '/Requests\/sec:/ {rps=$2} /requests in/ {n=$1} END {printf "%s %s\n", rps?rps:"0", n?n:"0"}' "$tmp/wrk.out"
}

read -r alone_rps alone_n < <(run_wrk)

summary="$tmp/summary.log"
: >"$tmp/empty.ini"
"$cli" --sniff lo --sniff-filter "tcp port $port" --settings "$tmp/empty.ini" --quiet \
  --save-summary "$summary" 2>"$tmp/logs/cli.stderr" &
cli_pid=$!
pids+=($cli_pid)
sleep 1  # --quiet prints no status line to wait for
kill -0 "$cli_pid" 2>/dev/null || { echo "sniff_bench: the capture did not start:" >&2; cat "$tmp/logs/cli.stderr" >&2; exit 1; }

rows() { [[ -f "$summary" ]] && wc -l <"$summary" || echo 0; }
ticks0=$(cpu_ticks "$cli_pid")
t0=$(date +%s.%N)
read -r sniff_rps sniff_n < <(run_wrk)
t1=$(date +%s.%N)
# The capture may lag behind: wait (at most a minute) until the log stops growing.
last=-1
for _ in $(seq 120); do
  now=$(rows)
  [[ $now -eq $last ]] && break
  last=$now
  sleep 0.5
done
t2=$(date +%s.%N)
ticks1=$(cpu_ticks "$cli_pid")
kill -TERM "$cli_pid"
wait "$cli_pid" || true

python3 - "$summary" "$alone_rps" "$alone_n" "$sniff_rps" "$sniff_n" "$ticks0" "$ticks1" "$t0" "$t1" "$t2" \
  "$(getconf CLK_TCK)" "$tmp/logs/cli.stderr" <<'PY'
import sys
summary, alone_rps, alone_n, sniff_rps, sniff_n, k0, k1, t0, t1, t2, hz, stderr = sys.argv[1:]
rows = open(summary, encoding="latin-1", newline="").read().split("\r\n")[1:-1]
failed = sum(1 for r in rows if r.split(" | ")[5] == "")
elapsed = float(t1) - float(t0)
caught_up = float(t2) - float(t1)
cpu = (int(k1) - int(k0)) / int(hz) / (elapsed + caught_up)
messages = open(stderr, encoding="latin-1").read().strip()
print(f"nginx alone:        {float(alone_rps):12.0f} requests/s ({alone_n} completed)")
print(f"nginx while sniffed:{float(sniff_rps):12.0f} requests/s ({sniff_n} completed)")
print(f"throughput kept:    {float(sniff_rps) / float(alone_rps):12.2f} (goal >= 0.7)")
print(f"rows logged:        {len(rows):12d} ({failed} failed; wrk completed {sniff_n}; goal: all, none failed)")
print(f"exchanges/s logged: {len(rows) / (elapsed + caught_up):12.0f} (the log caught up {caught_up:.1f} s after wrk)")
print(f"capture CPU share:  {cpu * 100:11.0f}% of one core (wirelens-cli, wrk's run and the catching up)")
if messages:
    print("wirelens-cli said: " + messages)
PY

# The capture's own cost per exchange, whatever the machine's load: the same
# kind of traffic (50 connections, 1 KiB answers) read from a file.
python3 "$repo/bench/sniff/make_pcap.py" "$tmp/wrk-like.pcap" 50 2000
python3 - "$cli" "$tmp" <<'PY'
import os, resource, subprocess, sys, time
cli, tmp = sys.argv[1:]
before = resource.getrusage(resource.RUSAGE_CHILDREN)
t0 = time.monotonic()
subprocess.run([cli, "--read-pcap", os.path.join(tmp, "wrk-like.pcap"), "--settings", os.path.join(tmp, "empty.ini"),
                "--quiet", "--save-summary", os.path.join(tmp, "file-summary.log")], check=True)
wall = time.monotonic() - t0
after = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
rows = open(os.path.join(tmp, "file-summary.log"), encoding="latin-1", newline="").read().count("\r\n") - 1
print(f"read-pcap of 100000 exchanges: {rows} rows, {rows / cpu:.0f} exchanges per CPU second "
      f"({cpu:.2f} s CPU, {wall:.2f} s wall)")
PY
