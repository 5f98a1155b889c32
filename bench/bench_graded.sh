#!/usr/bin/env bash
# Graded meshes against uniform refinement on the shipped layered examples,
# both against the exact answer of the same layered stack (build/layered_exact):
# stiffness at 10 Hz, 1 kHz and 100 kHz with --refine 1, --refine 8 and
# --graded --converge 0.005, and comptest with --graded --converge 0.01.
# Prints per run the wall time, the peak memory, the finest mesh, and per
# modulus the largest error over the three frequencies: of 1000/Q (relative;
# below 0.01 against 0.01, a lossless modulus) and of the real part
# (relative; C13: of the complex value). Usage:
#   bench/bench_graded.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
for p in stiffness comptest layered_exact; do
  [[ -x $build/$p ]] || { echo "bench_graded: $build/$p is not built" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# run NAME PROGRAM ARGS...: in $work/NAME, on $work/data.dat
run() {
  local dir=$work/$1 program=$2
  shift 2
  mkdir -p "$dir"
  (cd "$dir" && /usr/bin/time -f '%e %M' -o time.txt "$build/$program" "$@" <"$work/data.dat" >trace.txt 2>errors.txt) ||
    { local status=$?; [[ $status == 7 ]] || { tail -3 "$dir/errors.txt" >&2; exit 1; }; }
}
# errors NAME TABLE: the largest errors against the exact answer (exact.txt)
errors() {
  local table=$work/$1/$2
  awk -v table="$2" 'function q(re, im) { return 1000 * im / re }
       function rq(fe, ex) { d = fe - ex; if (d < 0) d = -d; s = ex < 0 ? -ex : ex; if (s < 0.01) s = 0.01; return d / s }
       function rr(fe, ex) { d = fe - ex; if (d < 0) d = -d; return d / (ex < 0 ? -ex : ex) }
       FNR == NR { if ($0 !~ /^#/) { f = $1 + 0; for (i = 2; i <= NF; ++i) ex[f, i] = $i } next }
       /^#/ { next }
       { f = $1 + 0
         if (table == "stiffness.dat") {
           n = split("C11 C13 C33 C55", names, " ")
           split("2 5 8 11", ecol, " "); split("3 5 7 9", fcol, " ")
         } else { n = 1; names[1] = "p33"; ecol[1] = 14; fcol[1] = 3 }
         for (m = 1; m <= n; ++m) {
           re = $(fcol[m]); im = $(fcol[m] + 1); xre = ex[f, ecol[m]]; xim = ex[f, ecol[m] + 1]
           if (names[m] == "C13") { e = sqrt((re - xre)^2 + (im - xim)^2) / sqrt(xre^2 + xim^2); eq = e; er = e }
           else { eq = rq(q(re, im), q(xre, xim)); er = rr(re, xre) }
           if (eq > wq[m]) wq[m] = eq; if (er > wr[m]) wr[m] = er; name[m] = names[m]; count = n } }
       END { printf "   "; for (m = 1; m <= count; ++m) printf " %s 1000/Q %.1e re %.1e;", name[m], wq[m], wr[m]; printf "\n" }' \
    "$work/exact.txt" "$table"
}
report() {
  read -r wall peak < <(tail -n 1 "$work/$1/time.txt")
  local mesh
  mesh=$(grep -E 'graded mesh|refined grid' "$work/$1/trace.txt" | tail -n 1 | sed 's/^ *//; s/  */ /g' || true)
  printf '  %-26s wall %7.1f s, peak %6d MB  %s\n' "$1" "$wall" $((peak / 1024)) "${mesh:-one element per cell}"
  errors "$1" "$2"
}
for example in permafrost_layered shaley_sand_layered; do
  awk 'NR == 1 { print "10.0"; next } NR == 2 { print "100000.0"; next } NR == 3 { print "3"; next } { print }' \
    "$root/examples/$example.dat" >"$work/data.dat"
  "$build/layered_exact" "$work/data.dat" 10 1000 100000 >"$work/exact.txt"
  echo "$example.dat: 10 Hz, 1 kHz, 100 kHz, against the exact layered answer"
  for mode in "refine-1" "refine-8" "graded-converge"; do
    case $mode in
      refine-1) run "stiffness-$mode" stiffness --sweep ;;
      refine-8) run "stiffness-$mode" stiffness --sweep --refine 8 ;;
      graded-converge) run "stiffness-$mode" stiffness --sweep --graded --converge 0.005 ;;
    esac
    report "stiffness-$mode" stiffness.dat
  done
  run comptest-graded-converge comptest --sweep --graded --converge 0.01
  report comptest-graded-converge sweep_p33.dat
  rm -rf "${work:?}"/stiffness-* "$work"/comptest-*
done
