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

# The origin: nginx on loopback with its own prefix and config in $tmp,
# serving $tmp/www (fill it first); sets origin_port and adds nginx to $pids.
# Given a certificate and its key, it speaks TLS 1.2 and 1.3; with http2 too,
# it offers h2 by ALPN.
bench_origin() {  # [CERT KEY [http2]]
  local tls=""
  [[ $# -ge 2 ]] && tls=" ssl${3:+ $3};
    ssl_certificate $1;
    ssl_certificate_key $2;
    ssl_protocols TLSv1.2 TLSv1.3"
  origin_port=$(free_port)
  mkdir -p "$tmp/www" "$tmp/logs"
  chmod 755 "$tmp" "$tmp/www"  # nginx workers may run as another user
  chmod 644 "$tmp/www/"*
  cat >"$tmp/nginx.conf" <<CONF
worker_processes 1;
pid $tmp/nginx.pid;
error_log $tmp/logs/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 1000000;
  keepalive_timeout 60s;
  client_body_temp_path $tmp/body;
  proxy_temp_path $tmp/proxy;
  fastcgi_temp_path $tmp/fastcgi;
  uwsgi_temp_path $tmp/uwsgi;
  scgi_temp_path $tmp/scgi;
  server {
    listen 127.0.0.1:$origin_port$tls;
    root $tmp/www;
  }
}
CONF
  nginx -p "$tmp" -c "$tmp/nginx.conf" -g 'daemon off;' 2>"$tmp/logs/nginx.stderr" &
  pids+=($!)
  wait_port "$origin_port" nginx
}

# An origin authority and its certificate for 127.0.0.1: $tmp/origin-ca.pem,
# $tmp/origin.pem and $tmp/origin.key.
bench_origin_pki() {
  local ec=(-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes)
  openssl req -x509 "${ec[@]}" -keyout "$tmp/origin-ca.key" -out "$tmp/origin-ca.pem" -days 2 \
    -subj "/CN=bench origin CA" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
  openssl req -new "${ec[@]}" -keyout "$tmp/origin.key" -out "$tmp/origin.csr" -subj /CN=127.0.0.1 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$tmp/origin.ext"
  openssl x509 -req -in "$tmp/origin.csr" -CA "$tmp/origin-ca.pem" -CAkey "$tmp/origin-ca.key" -CAcreateserial \
    -out "$tmp/origin.pem" -days 2 -extfile "$tmp/origin.ext" 2>/dev/null
}

# CPU ticks (user + system) a process and its threads have used.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# A / B with two decimals, n/a when B is 0.
ratio() { python3 -c "import sys; a,b=float(sys.argv[1]),float(sys.argv[2]); print(f'{a/b:.2f}' if b else 'n/a')" "$1" "$2"; }

# The script's options: --build DIR sets build; --duration SECONDS and
# --connections N set duration and conns where the script has them (set the
# defaults first). A script with options of its own defines bench_option NAME
# VALUE, which answers 0 when it took the option (and sets bench_took=1 when
# the option has no value). Anything else prints "usage: $bench_usage".
bench_options() {
  while [[ $# -gt 0 ]]; do
    bench_took=2
    case "$1" in
      --build) build=$2 ;;
      --duration) [[ -v duration ]] && duration=$2 || bench_usage_error ;;
      --connections) [[ -v conns ]] && conns=$2 || bench_usage_error ;;
      *) if ! declare -F bench_option >/dev/null || ! bench_option "$1" "${2:-}"; then bench_usage_error; fi ;;
    esac
    shift "$bench_took"
  done
}

bench_usage_error() {
  echo "usage: $bench_usage" >&2
  exit 2
}

# A wrk script that sends the request through a proxy: the request target is
# the absolute URL of $tmp/www/FILE. Prints the script's path.
proxy_script() {  # file
  cat >"$tmp/$1.lua" <<LUA
wrk.path = "http://127.0.0.1:$origin_port/$1"
wrk.headers["Host"] = "127.0.0.1:$origin_port"
LUA
  echo "$tmp/$1.lua"
}
