#!/usr/bin/env bash
# Screenshots of every view and dialog, at 1280x800 and at the minimum
# 800x450, as a user reaches them (Xvfb, AT-SPI, xdotool). Counts FOLDER
# (default: this program's sources) for the report.
#   scripts/screenshots.sh OUTDIR [FOLDER]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:?an output folder}")"
folder="$(realpath "${2:-$here/src}")"
source "$here/scripts/packages.sh"
qrmt_ensure_packages "${qrmt_build_packages[@]}" xvfb xauth dbus at-spi2-core python3-pyatspi xdotool imagemagick
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQRMT_BUILD_TESTS=OFF >/dev/null
cmake --build "$here/build/release" >/dev/null
mkdir -p "$out"
for size in 1280x800 800x450; do
  work="$(mktemp -d)"
  xvfb-run -a -s "-screen 0 ${size}x24" dbus-run-session -- "$here/tests/check/atspi-session.sh" \
    "$here/build/release/quorimeter" "$work" "$folder" 3 /usr/bin/python3 "$here/scripts/screenshots.py" "$out" "$size"
  rm -rf "$work"
done
