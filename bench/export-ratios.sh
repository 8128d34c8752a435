#!/usr/bin/env bash
# Every export format of the Linux 6.1 tree's report from the command line,
# as a ratio of the CSV's time, with the peak memory of each: the whole
# command (walk, count, write), best of three runs each, warm cache.
# Goals: PDF at most 3 x CSV; every format at most 64 MB.
# Usage: bench/export-ratios.sh
set -euo pipefail
source "$(dirname "$0")/common.sh"
q="$here/build/bench/quorimeter"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
find "$tree" -type f -print0 | xargs -0 cat >/dev/null
best() { # FORMAT: "seconds kilobytes" of the fastest of three runs
  for _ in 1 2 3; do
    /usr/bin/time -f '%e %M' -o "$out/t" "$q" count --format "$1" -o "$out/report.$1" "$tree" >/dev/null 2>&1 || true
    tail -n 1 "$out/t"
  done | sort -n | head -n 1
}
read -r csv csvMem <<<"$(best csv)"
printf '%-5s %7s %8s %8s\n' format seconds "x CSV" MB
printf '%-5s %7s %8s %8d\n' csv "$csv" 1.00 $((csvMem / 1024))
for f in txt xml rtf html xlsx docx pdf; do
  read -r s m <<<"$(best "$f")"
  awk -v f="$f" -v s="$s" -v c="$csv" -v m="$m" 'BEGIN { printf "%-5s %7s %8.2f %8d\n", f, s, s / c, m / 1024 }'
done
