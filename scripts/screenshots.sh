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
  cat >"$work/session.sh" <<SESSION
set -e
/usr/libexec/at-spi-bus-launcher --launch-immediately &
sleep 1
QRMT_PROGRAM_FOLDER="$work" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 \
  "$here/build/release/quorimeter" "$folder" &
app=\$!
sleep 3
xdotool search --sync --pid "\$app" --onlyvisible --name Quorimeter windowmove 0 0 windowsize ${size/x/ } >/dev/null || true
status=0
/usr/bin/python3 "$here/scripts/screenshots.py" "\$app" "$out" "$size" || status=\$?
kill -TERM "\$app" 2>/dev/null || true
wait "\$app" || true
exit \$status
SESSION
  xvfb-run -a -s "-screen 0 ${size}x24" dbus-run-session -- bash "$work/session.sh"
  rm -rf "$work"
done
