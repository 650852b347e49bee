#!/usr/bin/env bash
# Proxy benchmark: requests/s and p50/p99 latency (wrk --latency) for 1 KiB
# and 1 MiB responses from a private nginx on loopback, at 1 and 50
# connections: directly, through libtapline, and through mitmdump.
#   bench/proxy_bench.sh [--build DIR] [--duration SECONDS] [--host-only]
# The proxy runs in wirelens-cli (--listen ... --quiet) when the build has it,
# else in bench/tapline_host.cpp (compiled on the fly), which shows the
# library's own cost; --host-only forces the latter.
# Needs: wrk nginx-light mitmproxy (scripts/install-deps.sh --bench).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bench_name=proxy_bench
# shellcheck source=bench/lib/bench_common.sh
source "$repo/bench/lib/bench_common.sh"
build="$repo/build"
duration=10
host_only=0
bench_usage="$0 [--build DIR] [--duration SECONDS] [--host-only]"
bench_option() { [[ $1 == --host-only ]] && host_only=1 && bench_took=1; }
bench_options "$@"
bench_need wrk nginx mitmdump curl python3
lib="$build/bin/libtapline.so"
[[ -f "$lib" ]] || { echo "proxy_bench: $lib not found; build the tapline target first" >&2; exit 1; }

bench_start

mkdir -p "$tmp/www"
head -c 1024 /dev/urandom >"$tmp/www/1k.bin"
head -c 1048576 /dev/urandom >"$tmp/www/1m.bin"
bench_origin

# The proxy under test.
proxy_port=$(free_port)
cli="$build/bin/wirelens-cli"
if [[ $host_only -eq 0 && -x "$cli" ]]; then
  front="wirelens-cli"
  "$cli" --listen "127.0.0.1:$proxy_port" --quiet >"$tmp/logs/proxy.out" 2>&1 &
else
  front="tapline_host"
  g++ -O2 -std=c++20 -I"$repo/src" "$repo/bench/tapline_host.cpp" -ldl -o "$tmp/tapline_host"
  "$tmp/tapline_host" "$lib" "127.0.0.1:$proxy_port" >"$tmp/logs/proxy.out" 2>&1 &
fi
pids+=($!)
wait_port "$proxy_port" "$front"

mitm_port=$(free_port)
mitmdump --listen-host 127.0.0.1 --listen-port "$mitm_port" -q >"$tmp/logs/mitm.out" 2>&1 &
pids+=($!)
wait_port "$mitm_port" mitmdump

for f in 1k.bin 1m.bin; do
  code=$(curl -s -o /dev/null -w '%{http_code}' --noproxy '' -x "http://127.0.0.1:$proxy_port" "http://127.0.0.1:$origin_port/$f")
  [[ $code == 200 ]] || { echo "proxy_bench: $front answered $code for $f" >&2; exit 1; }
done

# Prints "rps p50 p99 errors" from wrk's report.
run_wrk() {  # port connections file via-proxy
  local threads=1 args=()
  [[ $2 -gt 1 ]] && threads=2
  if [[ $4 == yes ]]; then args=(-s "$(proxy_script "$3")"); fi
  wrk -t"$threads" -c"$2" -d"${duration}s" --timeout 5s --latency "${args[@]}" "http://127.0.0.1:$1/$3" >"$tmp/wrk.out" 2>&1 || true
  awk '
    /Requests\/sec:/ {rps=$2}
    /^ +50%/ {p50=$2}
    /^ +99%/ {p99=$2}
    /Socket errors:/ {err+= $4 + $6 + $8 + $10; gsub(",","",err)}
    /Non-2xx/ {err+=$5}
    END {printf "%s %s %s %d\n", rps?rps:"0", p50?p50:"-", p99?p99:"-", err}' "$tmp/wrk.out"
}

declare -A rps
printf '%-13s %-7s %5s %12s %10s %10s %7s\n' target size conns "requests/s" p50 p99 errors
for file in 1k.bin 1m.bin; do
  for conns in 1 50; do
    for target in direct "$front" mitmdump; do
      case "$target" in
        direct) read -r r p50 p99 err < <(run_wrk "$origin_port" "$conns" "$file" no) ;;
        mitmdump) read -r r p50 p99 err < <(run_wrk "$mitm_port" "$conns" "$file" yes) ;;
        *) read -r r p50 p99 err < <(run_wrk "$proxy_port" "$conns" "$file" yes) ;;
      esac
      rps["$target/$file/$conns"]=$r
      printf '%-13s %-7s %5s %12s %10s %10s %7s\n' "$target" "${file%.bin}" "$conns" "$r" "$p50" "$p99" "$err"
    done
  done
done

echo
for goal in "1k.bin 1_KiB 20" "1m.bin 1_MiB 5"; do
  read -r file size times <<<"$goal"
  size=${size/_/ }
  key="$file/50"
  echo "goal at 50 connections, $size: $front/direct = $(ratio "${rps[$front/$key]}" "${rps[direct/$key]}") (>= 0.5)," \
       "$front/mitmdump = $(ratio "${rps[$front/$key]}" "${rps[mitmdump/$key]}") (>= $times)"
done
