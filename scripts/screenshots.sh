#!/usr/bin/env bash
# Regenerates the README's pictures into docs/images/ from a recorded HAR file
# (default: a browser's recording among the shared fixtures), without a display.
#   scripts/screenshots.sh [FILE.har]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
har=${1:-$root/../shared/fixtures/har/chrome_github.com_home.har}
build="$root/build/release"
out="$root/docs/images"
[[ -f "$har" ]] || { echo "screenshots: no HAR file at $har" >&2; exit 2; }
[[ -f "$build/build.ninja" ]] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target wirelens tapline >/dev/null
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Rules that show in the pictures: big responses in red and bold, slow ones in orange.
rules() {
  cat <<INI
[HighlightingRules]
EnableHighlighting=1
0\\Column=3
0\\Expression=2
0\\Value1=50000000
0\\Color=255
0\\Bold=1
1\\Column=4
1\\Expression=2
1\\Value1=500
1\\Color=33023
INI
  [[ -n "${1:-}" ]] && printf '[PaintManager]\nTheme=%s\n' "$1"
  return 0
}

# shot NAME THEME [wirelens options...]
shot() {
  local name=$1 theme=$2
  shift 2
  rules "$theme" > "$work/$name.ini"
  QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 "$build/bin/wirelens" --replay "$har" --window-size 1440x820 \
    --settings "$work/$name.ini" --screenshot "$out/$name.png" "$@"
  echo "screenshots: $out/$name.png"
}

shot window "" --focus-row 0 --page 0
shot dialog "" --focus-row 0 --dialog rules
shot preview "" --focus-row 5 --page 4
shot black Black --focus-row 5 --page 0
