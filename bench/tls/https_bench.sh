#!/usr/bin/env bash
# HTTPS benchmark: requests/s of a 1 KiB response from a private HTTPS nginx
# on loopback, at 50 kept-alive connections, then new connections per second
# (one request each, leaves already cached): directly, through
# wirelens-cli --intercept-tls, and through mitmdump. Both proxies verify the
# origin against the origin's own authority. Beside each rate, the CPU time
# the proxy (or nginx, direct) spent per request: a figure that holds on a
# busy machine, where the rates do not.
#   bench/tls/https_bench.sh [--build DIR] [--duration SECONDS] [--connections N]
# Needs: nginx-light mitmproxy openssl (scripts/install-deps.sh --bench).
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
bench_name=https_bench
# shellcheck source=bench/lib/bench_common.sh
source "$repo/bench/lib/bench_common.sh"
build="$repo/build"
duration=10
conns=50
bench_usage="$0 [--build DIR] [--duration SECONDS] [--connections N]"
bench_options "$@"
bench_need nginx mitmdump openssl curl python3 g++
cli="$build/bin/wirelens-cli"
[[ -x "$cli" ]] || { echo "https_bench: $cli not found; build wirelens-cli and tapline first" >&2; exit 1; }

bench_start

# The load client: built with the bench targets, else compiled here.
load="$build/bench/tls_load"
if [[ ! -x "$load" ]]; then
  load="$tmp/tls_load"
  g++ -O2 -std=c++20 -DASIO_STANDALONE -DASIO_NO_DEPRECATED "$repo/bench/tls/tls_load.cpp" -lssl -lcrypto -pthread -o "$load"
fi

bench_origin_pki

mkdir -p "$tmp/www"
head -c 1024 /dev/urandom >"$tmp/www/1k.bin"
bench_origin "$tmp/origin.pem" "$tmp/origin.key"

proxy_port=$(free_port)
SSL_CERT_FILE="$tmp/origin-ca.pem" "$cli" --listen "127.0.0.1:$proxy_port" --intercept-tls --ca-dir "$tmp/ca" \
  --settings /dev/null --quiet >"$tmp/logs/proxy.out" 2>&1 &
pids+=($!)
proxy_pid=$!
wait_port "$proxy_port" wirelens-cli

mitm_port=$(free_port)
mitmdump --listen-host 127.0.0.1 --listen-port "$mitm_port" -q --set confdir="$tmp/mitm" \
  --set ssl_verify_upstream_trusted_ca="$tmp/origin-ca.pem" >"$tmp/logs/mitm.out" 2>&1 &
pids+=($!)
mitm_pid=$!
wait_port "$mitm_port" mitmdump

url="https://127.0.0.1:$origin_port/1k.bin"
check() {  # name proxy-port
  local code
  code=$(curl -sk -o /dev/null -w '%{http_code}' --noproxy '' -x "http://127.0.0.1:$2" "$url" || true)
  [[ $code == 200 ]] || { echo "https_bench: $1 answered $code" >&2; cat "$tmp/logs/"*.out >&2; exit 1; }
}
check wirelens-cli "$proxy_port"
check mitmdump "$mitm_port"

# nginx's worker does the origin's work.
nginx_pid=$(pgrep -P "${pids[0]}" | head -1)

# Prints "requests/s errors CPU-microseconds-per-request" of the measured process.
run_load() {  # via-port ("" for direct) measured-pid connections [--new-connections]
  local args=(--target "127.0.0.1:$origin_port" --path /1k.bin --connections "$3" --duration "$duration")
  [[ -n $1 ]] && args+=(--proxy "127.0.0.1:$1")
  [[ $# -gt 3 ]] && args+=("$4")
  local before after
  before=$(cpu_ticks "$2")
  "$load" "${args[@]}" >"$tmp/load.out" || true  # no request done: a rate of 0
  after=$(cpu_ticks "$2")
  awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" \
    '{printf "%s %s %.0f\n", $8, $4, $2 ? t * 1e6 / hz / $2 : 0}' "$tmp/load.out"
}

declare -A rps
printf '%-13s %-16s %12s %7s %14s\n' target mode "per second" errors "CPU us/request"
for mode in keep-alive new-connections; do
  flag=()
  [[ $mode == new-connections ]] && flag=(--new-connections)
  for target in direct wirelens-cli mitmdump; do
    case "$target" in
      direct) port="" pid=$nginx_pid ;;
      wirelens-cli) port=$proxy_port pid=$proxy_pid ;;
      mitmdump) port=$mitm_port pid=$mitm_pid ;;
    esac
    read -r r err cpu < <(run_load "$port" "$pid" "$conns" "${flag[@]}")
    rps["$target/$mode"]=$r
    printf '%-13s %-16s %12s %7s %14s\n' "$target" "$mode" "$r" "$err" "$cpu"
  done
done

echo
for mode in keep-alive new-connections; do
  echo "$mode, $conns connections: wirelens-cli/direct = $(ratio "${rps[wirelens-cli/$mode]}" "${rps[direct/$mode]}")" \
       "(>= 0.4 kept alive), wirelens-cli/mitmdump = $(ratio "${rps[wirelens-cli/$mode]}" "${rps[mitmdump/$mode]}") (>= 20 kept alive)"
done
