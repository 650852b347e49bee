#!/usr/bin/env bash
# Connection storm: how long the next request through the proxy takes after a
# burst of short connections (plain TCP connect, then close), and the proxy's
# virtual and resident size then.
#   bench/proxy_storm_bench.sh [--build DIR] [--cli PATH] [--connections N]
# --cli runs another wirelens-cli (e.g. an older build kept aside, next to its
# libtapline.so); by default DIR/bin/wirelens-cli. N defaults to 20000.
# Needs: nginx-light curl python3 (scripts/install-deps.sh --bench).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
bench_name=proxy_storm_bench
# shellcheck source=bench/lib/bench_common.sh
source "$repo/bench/lib/bench_common.sh"
build="$repo/build"
cli=""
conns=20000
bench_usage="$0 [--build DIR] [--cli PATH] [--connections N]"
bench_option() { [[ $1 == --cli ]] && cli=$2; }
bench_options "$@"
[[ -n "$cli" ]] || cli="$build/bin/wirelens-cli"
[[ -x "$cli" ]] || { echo "$bench_name: $cli not found; build wirelens-cli first" >&2; exit 1; }
bench_need nginx curl python3

bench_start
mkdir -p "$tmp/www"
echo hello >"$tmp/www/hello.txt"
bench_origin

proxy_port=$(free_port)
"$cli" --listen "127.0.0.1:$proxy_port" --quiet --max-connections 100000 >"$tmp/logs/proxy.out" 2>&1 &
proxy_pid=$!
pids+=("$proxy_pid")
wait_port "$proxy_port" wirelens-cli

url="http://127.0.0.1:$origin_port/hello.txt"
through_proxy() { curl -s -o /dev/null --max-time 900 -w '%{http_code} %{time_total}' --noproxy '' -x "http://127.0.0.1:$proxy_port" "$url"; }
memory() { awk '/^VmSize|^VmRSS/ {printf "%s %d MiB  ", $1, $2 / 1024}' "/proc/$proxy_pid/status"; }

read -r code before <<<"$(through_proxy)"
[[ $code == 200 ]] || { echo "$bench_name: the proxy answered $code" >&2; exit 1; }
echo "before the storm:  request ${before}s  $(memory)"

storm_start=$(date +%s.%N)
python3 - "$proxy_port" "$conns" <<'PY'
import socket, sys
port, count = int(sys.argv[1]), int(sys.argv[2])
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.close()
PY
storm_end=$(date +%s.%N)

read -r code after <<<"$(through_proxy)"
echo "storm of $conns connect-and-close: $(python3 -c "print(f'{$storm_end - $storm_start:.1f}')")s"
echo "next request:      status $code, ${after}s  $(memory)"
