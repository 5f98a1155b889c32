#!/usr/bin/env bash
# Generates a fractal water-proportion field for a data file, runs comptest on
# it in a fresh scratch directory and, when scripts/plot.sh is present, draws
# the porosity map (and the pressure maps) beside the results.
#
#   examples/fractal/generate_and_run.sh [DATAFILE [fractal_porosity options...]]
#
# DATAFILE defaults to examples/fractal/shaley_sand_fractal.dat (16 x 16 cells,
# 0.1 m, model = 1); the field options default to
#   --std 0.05 --corr 0.01 --hurst 0.3 --seed 7
# (mean: phi_layer_m of layer 1 of the data file). Any options given replace
# these defaults, e.g.
#   examples/fractal/generate_and_run.sh examples/fractal/shaley_sand_fractal.dat \
#       --std 0.08 --corr-x 0.03 --corr-y 0.005 --hurst 0.5 --seed 3 --min 0.05 --max 0.45
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [[ -f $root/scripts/build.sh ]]; then
  # in the checkout: build first
  bin=$root/build
  plot=$root/scripts/plot.sh
  examples=$root/examples
  log=$(mktemp)
  bash "$root/scripts/build.sh" >"$log" 2>&1 || { cat "$log" >&2; echo "build failed" >&2; exit 1; }
  rm -f "$log"
else
  # installed in share/rockfem/examples/fractal: the programs are in bin/
  bin=$(cd "$here/../../../.." && pwd)/bin
  plot=$bin/rockfem-plot
  examples=$(cd "$here/.." && pwd)
fi
data=$(realpath "${1:-$examples/fractal/shaley_sand_fractal.dat}")
shift $(( $# > 0 ? 1 : 0 ))
if (( $# > 0 )); then options=("$@"); else options=(--std 0.05 --corr 0.01 --hurst 0.3 --seed 7); fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rockfem-fractal.XXXXXX")
cd "$scratch"
cp "$data" data.dat

# 1. The field: grid and sample length (and the mean) from the data file.
"$bin/fractal_porosity" --from data.dat "${options[@]}"

# 2. comptest reads porosity.frac from the working directory.
status=0
"$bin/comptest" < data.dat > trace.txt || status=$?
grep -E "Velocity\(m/s\) FE|1000/Q FE|Re\(p33\)|Im\(p33\)" trace.txt || true
echo "comptest exit status $status (7 is the normal end)" >&2

# 3. Pictures, when the plotting script is there (it takes the cell size from
#    trace.txt).
if [[ -f "$plot" ]]; then
  bash "$plot" "$scratch" || echo "plot.sh failed (status $?)" >&2
fi
echo "field, trace and result files in $scratch:" >&2
ls "$scratch" >&2
[[ $status -eq 7 ]]
