#!/usr/bin/env bash
# The desktop program's count through the real main window (offscreen) over
# the Linux 6.1 sources, against `quorimeter count --all-files --format csv`
# of the same tree in the same run. Usage: bench/desktop.sh
set -euo pipefail
source "$(dirname "$0")/common.sh"
find "$tree" -type f -print0 | xargs -0 cat >/dev/null
cli=$(for i in 1 2 3; do
  { /usr/bin/time -f '%e' "$here/build/bench/quorimeter" count --all-files --format csv "$tree" >/dev/null; } 2>&1 | tail -n 1
done | sort -n | sed -n 2p)
echo "quorimeter count --all-files --format csv (median of 3): $cli s"
out=$(QT_QPA_PLATFORM=offscreen "$here/build/bench/qrmt_bench_desktop" "$tree" 2>/dev/null)
echo "$out"
ratio() {
  local run
  run=$(sed -n "s/^$1: \([0-9.]*\) s.*$/\1/p" <<<"$out")
  awk -v a="$run" -v b="$cli" -v what="$1" 'BEGIN { printf "%s / command line: %.2f x   (goal: at most 1.1)\n", what, a / b }'
}
ratio "first count of the first start (new settings container)"
ratio "count run through the window"
ratio "second count run"
echo "goals: peak after the run at most 150 MB, any sort at most 100 ms, select all and copy at most 2 s, 400 B a counted file, the print preview at most 200 B a row"
