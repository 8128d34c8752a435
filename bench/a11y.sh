#!/usr/bin/env bash
# Bulk changes of the queue and the report with the AT-SPI bus and a
# listening client (pyatspi, as a screen reader listens) under Xvfb, against
# the same without accessibility. Goal: with it, within 2 x the time without.
# Usage: bench/a11y.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/packages.sh"
qrmt_ensure_packages "${qrmt_build_packages[@]}" xvfb xauth dbus at-spi2-core python3-pyatspi
cmake -S "$here" -B "$here/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQRMT_BUILD_TESTS=OFF \
  -DQRMT_BUILD_BENCH=ON >/dev/null
cmake --build "$here/build/bench" --target qrmt_bench_a11y >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat >"$work/listen.py" <<'PY'
import pyatspi
pyatspi.Registry.registerEventListener(lambda e: None, "object:children-changed", "object:state-changed",
                                       "object:property-change", "object:visible-data-changed")
pyatspi.Registry.start()
PY
cat >"$work/session.sh" <<SESSION
/usr/libexec/at-spi-bus-launcher --launch-immediately &
sleep 1
/usr/bin/python3 "$work/listen.py" &
sleep 2
echo "-- accessibility on, a client listening"
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$here/build/bench/qrmt_bench_a11y" on
echo "-- accessibility off"
QT_QPA_PLATFORM=xcb "$here/build/bench/qrmt_bench_a11y"
kill %2 2>/dev/null || true
SESSION
xvfb-run -a -s '-screen 0 1280x800x24' dbus-run-session -- bash "$work/session.sh" 2>&1 | grep -E '^--|ms$'
