# Pieces the end-to-end benchmark scripts share. Source it after setting
# bench_name, which names the script in messages and its temporary folder.

# Stops with a hint when one of the tools is not installed.
bench_need() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || { echo "$bench_name: $tool is missing; run scripts/install-deps.sh --bench" >&2; exit 1; }
  done
}

# A private temporary folder in $tmp; the processes in $pids are stopped and
# the folder removed on exit (BENCH_KEEP_TMP=1 keeps it for a look).
bench_start() {
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/$bench_name.XXXXXX")
  pids=()
  trap bench_cleanup EXIT INT TERM
}

bench_cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [[ -n "${BENCH_KEEP_TMP:-}" ]] || rm -rf "$tmp"
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }

wait_port() {  # port, name
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "$bench_name: ${2:-server} did not start on port $1" >&2
  exit 1
}
