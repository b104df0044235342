#!/usr/bin/env bash
# Screenshots of the result popups on a headless X server: word.png,
# word-hover.png (pointer on the speaker button) and sentence.png.
# Usage: tests/popup/screenshots.sh [build dir] [output dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=${2:-$build/screenshots}
cmake --build "$build" --target popupshots >/dev/null
mkdir -p "$out"
QT_QPA_PLATFORM=xcb "$root/scripts/with-xvfb" "$build/tests/popup/popupshots" "$out"
