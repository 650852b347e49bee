#!/usr/bin/env bash
# HTTP/2 benchmark: requests/s and p50/p99 latency of a 1 KiB response from a
# private HTTPS nginx speaking h2 on loopback, at 50 connections with 10
# streams in flight on each: directly, through wirelens-cli --intercept-tls
# and through mitmdump, both of which speak h2 on each side of the tunnel.
# The client verifies the certificate it is shown (the origin's, or the
# proxy's leaf) and insists on h2; both proxies verify the origin. Beside each
# rate, the CPU time the proxy (or nginx, direct) spent per request, and the
# load client's own (a single thread: near 1 s per second, it was the limit).
#   bench/h2/h2_bench.sh [--build DIR] [--duration SECONDS] [--connections N] [--streams S] [--perf FILE]
# --perf FILE records wirelens-cli's profile during its run into FILE.
# Needs: nginx-light mitmproxy openssl curl libnghttp2-dev (scripts/install-deps.sh --bench).
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
bench_name=h2_bench
# shellcheck source=bench/lib/bench_common.sh
source "$repo/bench/lib/bench_common.sh"
build="$repo/build"
duration=10
conns=50
streams=10
perf_out=""
bench_option() {
  case "$1" in
    --streams) streams=$2 ;;
    --perf) perf_out=$2 ;;
    *) return 1 ;;
  esac
}
bench_usage="$0 [--build DIR] [--duration SECONDS] [--connections N] [--streams S] [--perf FILE]"
bench_options "$@"
bench_need nginx mitmdump openssl curl python3 g++ pkg-config
[[ -z $perf_out ]] || bench_need perf
cli="$build/bin/wirelens-cli"
[[ -x "$cli" ]] || { echo "h2_bench: $cli not found; build wirelens-cli and tapline first" >&2; exit 1; }
nginx -V 2>&1 | grep -q -- --with-http_v2_module || { echo "h2_bench: this nginx has no HTTP/2 module" >&2; exit 1; }

bench_start

# The load client: built with the bench targets, else compiled here.
load="$build/bench/h2_load"
if [[ ! -x "$load" ]]; then
  load="$tmp/h2_load"
  # shellcheck disable=SC2046
  g++ -O2 -std=c++20 -DASIO_STANDALONE -DASIO_NO_DEPRECATED "$repo/bench/h2/h2_load.cpp" \
    $(pkg-config --cflags --libs libnghttp2) -lssl -lcrypto -pthread -o "$load"
fi

bench_origin_pki
mkdir -p "$tmp/www"
head -c 1024 /dev/urandom >"$tmp/www/1k.bin"
bench_origin "$tmp/origin.pem" "$tmp/origin.key" http2

proxy_port=$(free_port)
SSL_CERT_FILE="$tmp/origin-ca.pem" "$cli" --listen "127.0.0.1:$proxy_port" --intercept-tls --ca-dir "$tmp/ca" \
  --settings /dev/null --quiet >"$tmp/logs/proxy.out" 2>&1 &
pids+=($!)
proxy_pid=$!
wait_port "$proxy_port" wirelens-cli
proxy_ca=$("$cli" --ca-path --ca-dir "$tmp/ca")

mitm_port=$(free_port)
mitmdump --listen-host 127.0.0.1 --listen-port "$mitm_port" -q --set confdir="$tmp/mitm" --set http2=true \
  --set ssl_verify_upstream_trusted_ca="$tmp/origin-ca.pem" >"$tmp/logs/mitm.out" 2>&1 &
pids+=($!)
mitm_pid=$!
wait_port "$mitm_port" mitmdump
mitm_ca="$tmp/mitm/mitmproxy-ca-cert.pem"

url="https://127.0.0.1:$origin_port/1k.bin"
check() {  # name CA [proxy-port]: one request must come back 200 over h2
  local got via=()
  [[ -n ${3:-} ]] && via=(-x "http://127.0.0.1:$3")
  got=$(curl -s --http2 --cacert "$2" -o /dev/null -w '%{http_code} %{http_version}' --noproxy '' "${via[@]}" "$url" || true)
  [[ $got == "200 2" ]] || { echo "h2_bench: $1 answered '$got', not 200 over h2" >&2; cat "$tmp/logs/"*.out >&2; exit 1; }
}
check direct "$tmp/origin-ca.pem"
check wirelens-cli "$proxy_ca" "$proxy_port"
check mitmdump "$mitm_ca" "$mitm_port"

# nginx's worker does the origin's work.
nginx_pid=$(pgrep -P "${pids[0]}" | head -1)

# Prints "requests/s errors p50-ms p99-ms CPU-us-per-request client-CPU-us-per-request" of the measured process.
run_load() {  # CA via-port ("" for direct) measured-pid
  local args=(--target "127.0.0.1:$origin_port" --ca "$1" --path /1k.bin --connections "$conns" --streams "$streams"
              --duration "$duration")
  [[ -n $2 ]] && args+=(--proxy "127.0.0.1:$2")
  local before after perf_pid=""
  if [[ -n $perf_out && $3 == "$proxy_pid" ]]; then
    perf record -q -F 499 --call-graph dwarf,16384 -p "$3" -o "$perf_out" -- sleep "$duration" >/dev/null 2>&1 &
    perf_pid=$!
  fi
  before=$(cpu_ticks "$3")
  "$load" "${args[@]}" >"$tmp/load.out" 2>"$tmp/logs/load.err" || true  # no request done: a rate of 0
  after=$(cpu_ticks "$3")
  [[ -z $perf_pid ]] || wait "$perf_pid" || true
  [[ -s "$tmp/load.out" ]] || echo "requests 0 errors 0 seconds 0 requests/s 0 p50_ms 0 p99_ms 0 body_bytes 0 cpu_s 0" >"$tmp/load.out"
  awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" \
    '{printf "%s %s %s %s %.0f %.0f\n", $8, $4, $10, $12, $2 ? t * 1e6 / hz / $2 : 0, $2 ? $16 * 1e6 / $2 : 0}' "$tmp/load.out"
}

declare -A rps
echo "HTTP/2, 1 KiB responses, $conns connections x $streams streams, ${duration}s each"
printf '%-13s %12s %7s %8s %8s %14s %12s\n' target "per second" errors "p50 ms" "p99 ms" "CPU us/request" "client us/r"
for target in direct wirelens-cli mitmdump; do
  case "$target" in
    direct) ca="$tmp/origin-ca.pem" port="" pid=$nginx_pid ;;
    wirelens-cli) ca=$proxy_ca port=$proxy_port pid=$proxy_pid ;;
    mitmdump) ca=$mitm_ca port=$mitm_port pid=$mitm_pid ;;
  esac
  read -r r err p50 p99 cpu client < <(run_load "$ca" "$port" "$pid")
  rps[$target]=$r
  printf '%-13s %12s %7s %8s %8s %14s %12s\n' "$target" "$r" "$err" "$p50" "$p99" "$cpu" "$client"
  [[ ! -s "$tmp/logs/load.err" ]] || sed "s/^/  $target: /" "$tmp/logs/load.err" >&2
done

echo
echo "wirelens-cli/direct = $(ratio "${rps[wirelens-cli]}" "${rps[direct]}") (>= 0.4)," \
     "wirelens-cli/mitmdump = $(ratio "${rps[wirelens-cli]}" "${rps[mitmdump]}") (>= 20)"
