#!/usr/bin/env bash
# Walks the window as a screen reader does, over the AT-SPI bus under Xvfb:
# at the start, after each mode button is toggled, and during and after a
# count of FOLDER (default: this program's sources). Fails when the program
# dies on the way. Installs Xvfb, the AT-SPI bus and pyatspi.
#   tests/check/accessibility.sh [FOLDER]
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
folder="${1:-$here/src}"
source "$here/scripts/packages.sh"
qrmt_ensure_packages "${qrmt_build_packages[@]}" xvfb xauth dbus at-spi2-core python3-pyatspi
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQRMT_BUILD_TESTS=OFF >/dev/null
cmake --build "$here/build/release" >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
xvfb-run -a -s '-screen 0 1280x800x24' dbus-run-session -- "$here/tests/check/atspi-session.sh" \
  "$here/build/release/quorimeter" "$work" "$folder" 8 /usr/bin/python3 "$here/tests/check/atspi-walk.py"
