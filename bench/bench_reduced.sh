#!/usr/bin/env bash
# The reduced sweep (--reduced) against the direct sweep of the same 100
# frequencies from 1 Hz to 100 kHz on the shipped permafrost sample:
# comptest at 140 x 140 cells and stiffness at 80 x 80 (or the sizes given).
# Prints the wall time and peak memory of each, the full solves the model
# made, and the largest difference of the rows: the modulus relative to its
# size, 1000/Q relative to itself. Usage:
#   bench/bench_reduced.sh [BUILD_DIR] [COMPTEST_CELLS] [STIFFNESS_CELLS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cells_c=${2:-140}
cells_s=${3:-80}
for p in comptest stiffness; do
  [[ -x $build/$p ]] || { echo "bench_reduced: $build/$p is not built" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sample() {  # the example on n x n cells, 100 frequencies from 1 Hz to 100 kHz
  awk -v n="$1" 'NR == 1 { print "1.0"; next } NR == 2 { print "100000.0"; next } NR == 3 { print "100"; next }
                 NR == 5 || NR == 6 { print n; next } { print }' "$root/examples/permafrost_layered.dat"
}
# run PROGRAM CELLS MODE: wall time and peak memory into $work/MODE-PROGRAM
run() {
  local dir=$work/$3-$1
  mkdir -p "$dir"
  sample "$2" >"$dir/data.dat"
  local args=(--sweep)
  [[ $3 == reduced ]] && args+=(--reduced)
  (cd "$dir" && /usr/bin/time -f '%e %M' -o time.txt "$build/$1" "${args[@]}" <data.dat >trace.txt 2>errors.txt) ||
    { local status=$?; [[ $status == 7 ]] || { tail -3 "$dir/errors.txt" >&2; exit 1; }; }
}
# compare TABLE RE IM QINV: the largest differences between the direct and reduced rows
compare() {
  paste -d ' ' <(grep -v '^#' "$work/direct-$1/$2") <(grep -v '^#' "$work/reduced-$1/$2") | awk -v re="$3" -v im="$4" \
    -v q="$5" -v n="$6" '{ dre = $(re) - $(n + re); dim = $(im) - $(n + im); m = sqrt($(re)^2 + $(im)^2);
                          dm = sqrt(dre^2 + dim^2) / m; dq = $(q) - $(n + q); if (dq < 0) dq = -dq;
                          if ($(q) != 0) dq /= ($(q) < 0 ? -$(q) : $(q)); if (dm > wm) wm = dm; if (dq > wq) wq = dq }
                        END { printf "largest difference: modulus %.2e (relative), 1000/Q %.2e (relative)\n", wm, wq }'
}
report() {
  for mode in direct reduced; do
    read -r wall peak < <(tail -n 1 "$work/$mode-$1/time.txt")
    printf '  %-8s wall %8.1f s, peak memory %6d MB\n' "$mode" "$wall" $((peak / 1024))
  done
  grep 'reduced model' "$work/reduced-$1/trace.txt" | sed 's/^ */  /'
}
run comptest "$cells_c" direct
run comptest "$cells_c" reduced
echo "comptest, permafrost sample on $cells_c x $cells_c cells, 100 frequencies from 1 Hz to 100 kHz"
report comptest
# sweep_p33.dat: p33 of deltavol1 in columns 3 and 4, its 1000/Q in 6; 17 columns per row
printf '  '; compare comptest sweep_p33.dat 3 4 6 17
run stiffness "$cells_s" direct
run stiffness "$cells_s" reduced
echo "stiffness, permafrost sample on $cells_s x $cells_s cells, 100 frequencies from 1 Hz to 100 kHz"
report stiffness
for c in "C11 3 4" "C33 7 8" "C55 9 10"; do
  set -- $c
  # 13 columns per row; 1000/Q of Cij is computed from the columns themselves
  paste -d ' ' <(grep -v '^#' "$work/direct-stiffness/stiffness.dat") <(grep -v '^#' "$work/reduced-stiffness/stiffness.dat") |
    awk -v re="$2" -v im="$3" -v name="$1" '{ a = $(re); b = $(im); c = $(13 + re); d = $(13 + im);
        dm = sqrt((a - c)^2 + (b - d)^2) / sqrt(a^2 + b^2); q1 = b / a; q2 = d / c; dq = q1 - q2; if (dq < 0) dq = -dq;
        if (q1 != 0) dq /= (q1 < 0 ? -q1 : q1); if (dm > wm) wm = dm; if (dq > wq) wq = dq }
      END { printf "  %s largest difference: modulus %.2e, 1000/Q %.2e (relative)\n", name, wm, wq }'
done
