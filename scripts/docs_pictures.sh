#!/usr/bin/env bash
# Remakes the pictures of the README (docs/*.png) with the programs of a
# build tree and scripts/plot.sh, and shows that the curve is converged in
# the grid: the two-layer permafrost sample of examples/permafrost_layered.dat
# swept from 1 Hz to 1 kHz over its relaxation peak
# (examples/permafrost_layered_sweep.dat), each cell divided into 4 x 4 and
# into 8 x 8 elements (--refine: 80 x 80 and 160 x 160 elements); the
# pictures are those of the finer grid, and the largest change of 1000/Q
# between the two grids is printed. Beside it the rock's own answer:
# stiffness on the same sweep (--refine 4), its moduli and its waves by
# angle. And the control that tells the peaks apart: the same sample with
# both layers at water proportion 0.10 (no contrast, so no flow between
# layers), run by comptest and stiffness; the peak of 1000/Q of each run is
# printed.
#   scripts/docs_pictures.sh [BUILD_DIR]      (about 8 minutes on two cores)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build}")
work=$(mktemp -d "${TMPDIR:-/tmp}/rockfem-docs.XXXXXX")
trap 'rm -rf "$work"' EXIT
data=$root/examples/permafrost_layered_sweep.dat
for k in 4 8; do
  status=0
  "$bin/comptest" "$data" --sweep --refine "$k" --quiet -o "$work/refine$k" || status=$?
  ((status == 7)) || { echo "comptest --refine $k on $data ended with status $status" >&2; exit 1; }
done
# 1000/Q of deltavol1 (column 6) on both grids, row by row
awk 'FNR == 1 { file++ } /^#/ { next } file == 1 { q[FNR] = $6; next }
     { d = $6 - q[FNR]; if (d < 0) d = -d; r = d / ($6 < 0 ? -$6 : $6); if (r > worst) { worst = r; at = $1 } }
     END { printf "largest change of 1000/Q (deltavol1) from --refine 4 to --refine 8 (80 x 80 to 160 x 160 elements): %.2g %% (at %.4g Hz)\n", 100 * worst, at }' \
  "$work/refine4/sweep_p33.dat" "$work/refine8/sweep_p33.dat"
# the rock: stiffness on the same sweep (its trace kept for the mesh in the titles)
status=0
"$bin/stiffness" "$data" --sweep --refine 4 -o "$work/stiffness" >"$work/stiffness.trace" || status=$?
((status == 7)) || { echo "stiffness --refine 4 on $data ended with status $status" >&2; exit 1; }
mv "$work/stiffness.trace" "$work/stiffness/trace.txt"
# the control: both layers at water proportion 0.10 (the second phi_layer_m line of the data file)
awk '/phi_layer_m/ && ++n == 2 { sub(/0\.25/, "0.10") } { print }' "$data" >"$work/uniform.dat"
for p in comptest stiffness; do
  status=0
  "$bin/$p" "$work/uniform.dat" --sweep --refine 4 --quiet -o "$work/uniform_$p" || status=$?
  ((status == 7)) || { echo "$p on the uniform control ended with status $status" >&2; exit 1; }
done
peak() { # file column-of-Re column-of-Im label
  awk -v r="$2" -v i="$3" -v l="$4" '!/^#/ { q = 1000 * $i / $r; if (!n++ || q > best) { best = q; at = $1 } }
    END { printf "  %-44s peak 1000/Q %9.3g at %.4g Hz\n", l, best, at }' "$1"
}
echo "peaks of 1000/Q (--refine 4, $(basename "$data")):"
peak "$work/refine4/sweep_p33.dat" 3 4 "comptest p33, layers 0.10 / 0.25"
peak "$work/stiffness/stiffness.dat" 7 8 "stiffness C33, layers 0.10 / 0.25"
peak "$work/stiffness/stiffness.dat" 3 4 "stiffness C11, layers 0.10 / 0.25"
peak "$work/stiffness/stiffness.dat" 9 10 "stiffness C55, layers 0.10 / 0.25"
peak "$work/uniform_comptest/sweep_p33.dat" 3 4 "comptest p33, control 0.10 / 0.10"
peak "$work/uniform_stiffness/stiffness.dat" 7 8 "stiffness C33, control 0.10 / 0.10"
peak "$work/uniform_stiffness/stiffness.dat" 3 4 "stiffness C11, control 0.10 / 0.10"
peak "$work/uniform_stiffness/stiffness.dat" 9 10 "stiffness C55, control 0.10 / 0.10"
bash "$root/scripts/plot.sh" --data "$(basename "$data")" "$work/stiffness"
# the peak of 1000/Q: its cycle is the one whose pressure map is shown
peak=$(awk '!/^#/ { n++; if ($6 > best) { best = $6; at = n } } END { print at }' "$work/refine8/sweep_p33.dat")
# (the one map shown gets the colour range of its own values)
bash "$root/scripts/plot.sh" --length 0.2 --cycle "$peak" --own-scale "$work/refine8"
mkdir -p "$root/docs"
cp "$work/refine8/attenuation.png" "$root/docs/comptest_permafrost_attenuation.png"
cp "$work/refine8/velocity_dispersion.png" "$root/docs/comptest_permafrost_velocity.png"
cp "$work/refine8/pressure_map_cycle$peak.png" "$root/docs/comptest_permafrost_pressure_map.png"
for f in stiffness_attenuation stiffness_velocity angles_velocity angles_attenuation; do
  cp "$work/stiffness/$f.png" "$root/docs/stiffness_permafrost_${f#stiffness_}.png"
done
echo "written: docs/comptest_permafrost_attenuation.png, docs/comptest_permafrost_velocity.png," \
  "docs/comptest_permafrost_pressure_map.png (cycle $peak, the peak of 1000/Q)," \
  "docs/stiffness_permafrost_{attenuation,velocity,angles_velocity,angles_attenuation}.png"
