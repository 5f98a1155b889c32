#!/usr/bin/env bash
# --converge 0.01 on the shipped permafrost example (20 x 20 cells, 0.2 m)
# over 10 frequencies from 10 Hz to 100 kHz: wall time, peak memory and the
# K reached per frequency with the estimated errors. Usage:
#   bench/bench_converge.sh [BUILD_DIR] [TOL]
# (BUILD_DIR default build/, with comptest built; TOL default 0.01)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
tol=${2:-0.01}
[[ -x $build/comptest ]] || { echo "bench_converge: $build/comptest is not built" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# the example with its sweep set to 10 frequencies from 10 Hz to 100 kHz
awk 'NR == 1 { print "10.0"; next } NR == 2 { print "100000.0"; next } NR == 3 { print "10"; next } { print }' \
  "$root/examples/permafrost_layered.dat" >"$work/data.dat"
cd "$work"
/usr/bin/time -f '%e %M' -o time.txt "$build/comptest" --sweep --converge "$tol" <data.dat >trace.txt 2>errors.txt ||
  { status=$?; [[ $status == 7 ]] || { cat errors.txt >&2; exit 1; }; }
read -r wall peak_kib < <(tail -n 1 time.txt)
echo "comptest --sweep --converge $tol, permafrost example 20 x 20 cells, 10 Hz to 100 kHz"
echo "wall time $wall s, peak memory $((peak_kib / 1024)) MB (maximum resident set)"
printf '%12s %4s %12s %12s %12s\n' "frec(Hz)" "K" "1000/Q" "err_modulus" "err_1000/Q"
# sweep table: frec omega, 3 x 5 block columns (1000/Q of deltavol1 is column 6), K, the two errors
awk '!/^#/ { printf "%12.6g %4d %12.6g %12.3g %12.3g\n", $1, $18, $6, $19, $20 }' sweep_p33.dat
grep -c "was not reached" errors.txt | xargs -I{} echo "{} frequencies stopped by --max-refine before $tol"
