#!/usr/bin/env bash
# eBPF capture benchmark: wrk over TLS at 50 connections (1 KiB answers)
# against a private nginx on loopback for DURATION seconds, first alone, then
# with wirelens-cli --ebpf --save-summary ... capturing it. Reports nginx's
# requests/s both times (goal: >= 0.7 of it kept), the rows logged against the
# exchanges wrk completed (wrk and nginx both use the system's OpenSSL: each
# exchange is a row for each), the records the kernel dropped, and an estimate
# of the cost of one traced TLS read or write. Where the kernel's BPF run
# statistics can be turned on (kernel.bpf_stats_enabled, for the run only),
# it also tells, per probe, its hits per completed request and its own time.
#   bench/ebpf/ebpf_bench.sh [--build DIR] [--duration SECONDS] [--connections N]
# Needs: wrk nginx-light openssl (scripts/install-deps.sh --bench), root (or CAP_BPF and CAP_PERFMON).
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
bench_name=ebpf_bench
# shellcheck source=bench/lib/bench_common.sh
source "$repo/bench/lib/bench_common.sh"
build="$repo/build"
duration=10
conns=50
bench_usage="$0 [--build DIR] [--duration SECONDS] [--connections N]"
bench_options "$@"
bench_need wrk nginx openssl python3
cli="$build/bin/wirelens-cli"
[[ -x "$cli" ]] || { echo "ebpf_bench: $cli not found; build wirelens-cli and tapline first" >&2; exit 1; }

bench_start
ec=(-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes)
openssl req -x509 "${ec[@]}" -keyout "$tmp/origin.key" -out "$tmp/origin.pem" -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 2>/dev/null
mkdir -p "$tmp/www"
head -c 1024 /dev/urandom >"$tmp/www/1k.bin"
bench_origin "$tmp/origin.pem" "$tmp/origin.key"
port=$origin_port

# Prints "requests/s completed-requests" from a wrk run.
run_wrk() {
  wrk -t2 -c"$conns" -d"${duration}s" --timeout 5s "https://127.0.0.1:$port/1k.bin" >"$tmp/wrk.out" 2>&1 || true
  awk '/Requests\/sec:/ {rps=$2} /requests in/ {n=$1} END {printf "%s %s\n", rps?rps:"0", n?n:"0"}' "$tmp/wrk.out"
}

read -r alone_rps alone_n < <(run_wrk)

# The kernel's run counts of BPF programs, on for this run only.
stats_was=$(sysctl -n kernel.bpf_stats_enabled 2>/dev/null || echo "")
if [[ -n "$stats_was" ]] && sysctl -qw kernel.bpf_stats_enabled=1 2>/dev/null; then
  trap 'sysctl -qw kernel.bpf_stats_enabled="$stats_was"; bench_cleanup' EXIT INT TERM
fi
bpftool=$(command -v bpftool || echo /usr/sbin/bpftool)
# The capture's programs are those loaded after this id.
first_prog=$("$bpftool" prog show --json 2>/dev/null | python3 -c 'import json,sys; print(max([p["id"] for p in json.load(sys.stdin)] or [0]))' || echo 0)

summary="$tmp/summary.log"
: >"$tmp/empty.ini"
"$cli" --ebpf --settings "$tmp/empty.ini" --quiet --save-summary "$summary" 2>"$tmp/logs/cli.stderr" &
cli_pid=$!
pids+=($cli_pid)
sleep 2  # --quiet prints no status line to wait for
kill -0 "$cli_pid" 2>/dev/null || { echo "ebpf_bench: the capture did not start:" >&2; cat "$tmp/logs/cli.stderr" >&2; exit 1; }

rows() { [[ -f "$summary" ]] && wc -l <"$summary" || echo 0; }
# The capture's own CPU time (user + system, in clock ticks) so far.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$cli_pid/stat"; }
ticks_before=$(cpu_ticks)
read -r traced_rps traced_n < <(run_wrk)
"$bpftool" prog show --json >"$tmp/progs.json" 2>/dev/null || echo "[]" >"$tmp/progs.json"
last=-1
for _ in $(seq 120); do  # the capture may lag behind: wait until the log stops growing
  now=$(rows)
  [[ $now -eq $last ]] && break
  last=$now
  sleep 0.5
done
ticks_after=$(cpu_ticks)
kill -TERM "$cli_pid"
wait "$cli_pid" || true

python3 - "$summary" "$alone_rps" "$alone_n" "$traced_rps" "$traced_n" "$tmp/logs/cli.stderr" "$(nproc)" \
  "$tmp/progs.json" "$first_prog" "$((ticks_after - ticks_before))" "$(getconf CLK_TCK)" <<'PY'
import json, sys
summary, alone_rps, alone_n, traced_rps, traced_n, stderr, cores, progs, first_prog, ticks, hz = sys.argv[1:]
rows = open(summary, encoding="latin-1", newline="").read().split("\r\n")[1:-1]
fields = [r.split(" | ") for r in rows]
failed = sum(1 for f in fields if f[5] == "")
nginx = sum(1 for f in fields if f[2].endswith("nginx"))
alone, traced = float(alone_rps), float(traced_rps)
# Each exchange is four traced calls (wrk writes and reads, nginx reads and
# writes) on machines whose cores are all busy: the extra time per exchange
# over them.
per_call_us = (1 / traced - 1 / alone) * int(cores) / 4 * 1e6 if traced and alone else float("nan")
messages = open(stderr, encoding="latin-1").read().strip()
print(f"nginx alone:          {alone:12.0f} requests/s ({alone_n} completed)")
print(f"nginx while traced:   {traced:12.0f} requests/s ({traced_n} completed)")
print(f"throughput kept:      {traced / alone:12.2f} (goal >= 0.7)")
print(f"rows logged:          {len(rows):12d} ({nginx} of nginx, {len(rows) - nginx} of wrk, {failed} failed;"
      f" wrk completed {traced_n}; goal: twice that, none failed)")
print(f"cost per traced call: {per_call_us:12.1f} us (estimate, all {cores} cores busy)")
ours = [p for p in json.load(open(progs)) if p["id"] > int(first_prog) and p.get("type") in ("kprobe", "tracing")]
for p in sorted(ours, key=lambda p: p.get("name", "")):
    runs, ns = p.get("run_cnt", 0), p.get("run_time_ns", 0)
    if runs:
        print(f"  probe {p['name']:16s} {runs / max(int(traced_n), 1):6.2f} hits per request,"
              f" {ns / runs:7.0f} ns per hit in BPF")
monitor_us = int(ticks) / int(hz) / max(int(traced_n), 1) * 1e6
print(f"wirelens-cli's own CPU: {monitor_us:10.1f} us per completed request (reading the ring, rows, log)")
if messages:
    print("wirelens-cli said: " + messages)
PY
