#!/usr/bin/env bash
# Live window benchmark: wrk sends 1 KiB requests from a private loopback
# nginx directly, through wirelens-cli and through the window (under Xvfb at
# 1600x1000, so it paints), one after the other in one run. Prints requests/s
# of each, the window/cli ratio (goal >= 0.5), the CPU each proxy used, the
# window's rows against the requests wrk completed (none lost), and how long
# input waited for the window's UI thread under load (--live-report; goal:
# p99 < 100 ms).
#   bench/window_live.sh [--build DIR] [--duration S] [--connections N] [--perf FILE]
# --perf records the window's UI thread under the load (perf record, DWARF
# call graphs) into FILE; read it with perf report -i FILE --no-children.
# Needs: wrk nginx-light xvfb (scripts/install-deps.sh --bench).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bench_name=window_live
# shellcheck source=bench/lib/bench_common.sh
source "$repo/bench/lib/bench_common.sh"
build="$repo/build/release"
duration=10
conns=50
perf_out=""
bench_usage="$0 [--build DIR] [--duration S] [--connections N] [--perf FILE]"
bench_option() { [[ $1 == --perf ]] && perf_out=$2; }
bench_options "$@"
bench_need wrk nginx Xvfb curl python3
[[ -z "$perf_out" ]] || bench_need perf
for exe in wirelens wirelens-cli libtapline.so; do
  [[ -e "$build/bin/$exe" ]] || { echo "$bench_name: $build/bin/$exe not found; build wirelens and wirelens-cli" >&2; exit 1; }
done

bench_start
mkdir -p "$tmp/www"
head -c 1024 /dev/urandom >"$tmp/www/1k.bin"
bench_origin

# A display of our own: Xvfb picks a free number and writes it once it is ready.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/logs/xvfb.err" &
pids+=($!)
for _ in $(seq 100); do [[ -s "$tmp/display" ]] && break; sleep 0.1; done
[[ -s "$tmp/display" ]] || { echo "$bench_name: Xvfb did not start" >&2; cat "$tmp/logs/xvfb.err" >&2; exit 1; }
display=":$(head -n1 "$tmp/display")"

clk_tck=$(getconf CLK_TCK)

# Runs wrk against port (through the proxy when via is yes) and prints
# "rps p50 p99 errors completed".
run_wrk() {  # port via
  local args=()
  [[ $2 == yes ]] && args=(-s "$(proxy_script 1k.bin)")
  wrk -t2 -c"$conns" -d"${duration}s" --timeout 5s --latency "${args[@]}" "http://127.0.0.1:$1/1k.bin" \
    >"$tmp/wrk.out" 2>&1 || true
  awk '
    /Requests\/sec:/ {rps=$2}
    /^ +50%/ {p50=$2}
    /^ +99%/ {p99=$2}
    / requests in / {done=$1}
    /Socket errors:/ {err+= $4 + $6 + $8 + $10; gsub(",","",err)}
    /Non-2xx/ {err+=$5}
    END {printf "%s %s %s %d %d\n", rps?rps:"0", p50?p50:"-", p99?p99:"-", err, done}' "$tmp/wrk.out"
}

# One request through the proxy before the load: it must answer, and it
# makes the first row.
check_proxy() {  # port name
  local code
  code=$(curl -s -o /dev/null -w '%{http_code}' --noproxy '' -x "http://127.0.0.1:$1" "http://127.0.0.1:$origin_port/1k.bin")
  [[ $code == 200 ]] || { echo "$bench_name: $2 answered $code" >&2; exit 1; }
}

# Runs the load through the proxy process pid on port; prints the wrk figures
# and the process's CPU share over the load in percent of one core.
load_through() {  # pid port name
  local before after start end
  check_proxy "$2" "$3"
  before=$(cpu_ticks "$1"); start=$(date +%s.%N)
  read -r r p50 p99 err done < <(run_wrk "$2" yes)
  after=$(cpu_ticks "$1"); end=$(date +%s.%N)
  cpu=$(python3 -c "print(f'{($after - $before) / $clk_tck / ($end - $start) * 100:.0f}')")
  echo "$r $p50 $p99 $err $done $cpu"
}

stop() {  # pid: SIGTERM, then wait for it to exit
  kill -TERM "$1" 2>/dev/null || true
  for _ in $(seq 200); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
  wait "$1" 2>/dev/null || true
}

printf '%-13s %12s %10s %10s %7s %6s\n' target "requests/s" p50 p99 errors "cpu%"
read -r r p50 p99 err _ < <(run_wrk "$origin_port" no)
printf '%-13s %12s %10s %10s %7s %6s\n' direct "$r" "$p50" "$p99" "$err" -

port=$(free_port)
"$build/bin/wirelens-cli" --listen "127.0.0.1:$port" --quiet >"$tmp/logs/cli.out" 2>&1 &
cli_pid=$!
pids+=("$cli_pid")
wait_port "$port" wirelens-cli
read -r cli_rps p50 p99 err _ cpu < <(load_through "$cli_pid" "$port" wirelens-cli)
printf '%-13s %12s %10s %10s %7s %6s\n' wirelens-cli "$cli_rps" "$p50" "$p99" "$err" "$cpu"
stop "$cli_pid"

port=$(free_port)
: >"$tmp/window.ini"  # rules, layout and theme stay out of the user's settings
DISPLAY=$display QT_QPA_PLATFORM=xcb "$build/bin/wirelens" --listen "127.0.0.1:$port" --settings "$tmp/window.ini" \
  --window-size 1600x1000 --live-report "$tmp/live.json" >"$tmp/logs/window.out" 2>&1 &
win_pid=$!
pids+=("$win_pid")
wait_port "$port" wirelens
if [[ -n "$perf_out" ]]; then  # the UI thread's id is the process's
  perf record -q -F 499 --call-graph dwarf,16384 -t "$win_pid" -o "$perf_out" -- sleep "$duration" \
    >"$tmp/logs/perf.out" 2>&1 &
  perf_pid=$!
fi
read -r win_rps p50 p99 err done cpu < <(load_through "$win_pid" "$port" window)
printf '%-13s %12s %10s %10s %7s %6s\n' window "$win_rps" "$p50" "$p99" "$err" "$cpu"
[[ -z "$perf_out" ]] || wait "$perf_pid" || true
stop "$win_pid"  # the window writes its report as it closes
[[ -s "$tmp/live.json" ]] || { echo "$bench_name: the window wrote no report" >&2; cat "$tmp/logs/window.out" >&2; exit 1; }

python3 - "$cli_rps" "$win_rps" "$done" "$conns" "$tmp/live.json" <<'PY'
import json, sys
cli, win, done, conns = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
report = json.load(open(sys.argv[5]))
ratio = f"{win / cli:.2f}" if cli else "n/a"
print()
print(f"window/cli        {ratio}  (goal >= 0.5)")
# The check request made one row; wrk stops with up to one request per connection in flight.
rows, expected = report["rows"] - 1, done
verdict = "ok" if expected <= rows <= expected + conns else "MISMATCH"
print(f"window rows       {rows} for {done} completed (+ up to {conns} in flight): {verdict}")
print(f"UI latency        median {report['median_ms']:.1f} ms, p99 {report['p99_ms']:.1f} ms, "
      f"max {report['max_ms']:.1f} ms over {report['samples']} samples  (goal p99 < 100 ms)")
PY
