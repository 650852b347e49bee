#!/usr/bin/env bash
# Installs the Debian packages Wirelens builds, tests and benchmarks with.
# Idempotent: packages already present are skipped. Works as root or through sudo.
set -euo pipefail

build_pkgs=(
  build-essential cmake ninja-build pkg-config clang
  zlib1g-dev libbrotli-dev libgtest-dev libgmock-dev libbenchmark-dev
  libasio-dev libhttp-parser-dev nlohmann-json3-dev libssl-dev libxlsxwriter-dev
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev
  libpcap-dev libtins-dev tcpdump libnghttp2-dev libbpf-dev bpftool
  libnss3-tools nginx-light openssl
  curl wget python3 python3-openpyxl
  nghttp2-client nghttp2-server python3-grpcio python3-h2
)
extra_pkgs=()
if [[ "${1:-}" == "--bench" ]]; then
  extra_pkgs=(wrk nginx-light mitmproxy xvfb)
fi

missing=()
for p in "${build_pkgs[@]}" "${extra_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

SUDO=""
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  SUDO="sudo"
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
