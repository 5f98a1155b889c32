#!/usr/bin/env bash
# Sets up, builds and runs one program on a data file in a fresh scratch
# directory (the result files are written there, not in the checkout).
#   scripts/example.sh [comptest|comptest_mass|sheartest] [data file]
# A "porosity.frac" beside the data file is copied into the scratch directory
# (fractal samples read it from the working directory).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-comptest}
data=$(realpath "${2:-$root/examples/permafrost_layered.dat}")
log=$(mktemp)
{ bash "$root/scripts/setup.sh" && bash "$root/scripts/build.sh"; } >"$log" 2>&1 || { cat "$log" >&2; echo "build failed" >&2; exit 1; }
rm -f "$log"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/rockfem-$program.XXXXXX")
[ -f "$(dirname "$data")/porosity.frac" ] && cp "$(dirname "$data")/porosity.frac" "$scratch/"
cd "$scratch"
"$root/build/$program" < "$data" > trace.txt
status=$?
cat trace.txt
echo "exit status $status; trace and result files in $scratch:" >&2
ls "$scratch" >&2
# ---- pictures of the run (PNG beside the result files) ----
echo "pictures:" >&2
bash "$root/scripts/plot.sh" "$scratch" >&2 || echo "(scripts/plot.sh could not draw every picture)" >&2
exit "$status"
# ---- end pictures ----
