#!/usr/bin/env bash
# Memory of the passive capture under early data it cannot hand on: CONNS
# connections (default 30) each hold back a segment in both directions and
# send MIB (default 7.5, under one direction's own limit) after it.
# wirelens-cli --read-pcap reads the file; prints its largest RSS.
#   bench/sniff/reorder_memory.sh [--build DIR] [CONNS [MIB]]
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build="$repo/build"
if [[ "${1:-}" == "--build" ]]; then build=$2; shift 2; fi
conns=${1:-30}
mib=${2:-7.5}
cli="$build/bin/wirelens-cli"
[[ -x "$cli" ]] || { echo "reorder_memory: $cli not found; build wirelens-cli and tapline first" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "reorder_memory: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/reorder_memory.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
python3 "$repo/bench/sniff/make_stuffed_pcap.py" "$tmp/stuffed.pcap" "$conns" "$mib"
: >"$tmp/empty.ini"
/usr/bin/time -v "$cli" --read-pcap "$tmp/stuffed.pcap" --settings "$tmp/empty.ini" --quiet \
  --save-summary "$tmp/summary.log" 2>"$tmp/cli.stderr" || true
rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$tmp/cli.stderr")
echo "$conns connections, ${mib} MiB held back in each direction ($(du -m "$tmp/stuffed.pcap" | cut -f1) MB of pcap)"
echo "largest RSS of wirelens-cli --read-pcap: $((rss / 1024)) MB"
grep -i "tapline" "$tmp/cli.stderr" || true
