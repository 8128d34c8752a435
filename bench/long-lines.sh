#!/usr/bin/env bash
# Long lines: time grows with the line's length, memory does not.
# C files of one line of "/* */ " repeated (a comment opens and closes
# every six bytes: the worst case): 10 MB and 100 MB (the time ratio should
# be about 10), and 1 GB (peak memory of the whole program, which should be
# that of the 100 MB line). A 1 MB line still fits the read buffer.
# Usage: bench/long-lines.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/packages.sh"
qrmt_ensure_packages "${qrmt_build_packages[@]}" time
cmake -S "$here" -B "$here/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQRMT_BUILD_TESTS=OFF >/dev/null
cmake --build "$here/build/bench" --target quorimeter >/dev/null
q="$here/build/bench/quorimeter"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
line() { # NAME MEGABYTES: one line of "/* */ " of that size
  python3 -c "import sys; n=int(sys.argv[2])*1024*1024//6; open(sys.argv[1],'w').write('/* */ '*n + 'x\n')" "$@"
}
line "$work/1mb.c" 1
line "$work/10mb.c" 10
line "$work/100mb.c" 100
line "$work/1gb.c" 1024
measure() { # prints "seconds kilobytes"
  local t
  t="$(mktemp)"
  /usr/bin/time -f '%e %M' -o "$t" "$q" count --format csv "$1" >/dev/null
  tail -n 1 "$t"
  rm -f "$t"
}
best() { # FILE: the fastest of three runs
  for _ in 1 2 3; do measure "$1"; done | sort -n | head -n 1
}
read -r t1 _ <<<"$(best "$work/1mb.c")"
read -r t10 _ <<<"$(best "$work/10mb.c")"
read -r t100 m100 <<<"$(measure "$work/100mb.c")"
read -r t1g m1g <<<"$(measure "$work/1gb.c")"
echo "1 MB line (in the buffer): $t1 s   10 MB line: $t10 s   100 MB line: $t100 s   1 GB line: $t1g s"
awk -v a="$t100" -v b="$t10" 'BEGIN { if (b > 0) printf "100 MB / 10 MB time: %.1f   (linear: about 10)\n", a / b }'
echo "peak memory: 100 MB line $((m100 / 1024)) MB, 1 GB line $((m1g / 1024)) MB"
awk -v a="$m1g" -v b="$m100" 'BEGIN { printf "1 GB / 100 MB peak memory: %.2f   (bounded: about 1)\n", a / b }'
