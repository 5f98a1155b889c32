#!/usr/bin/env bash
# Runs one program on a data file in a fresh scratch directory (the result
# files and the trace are written there, not beside the data file) and draws
# the pictures of the run.
#   scripts/example.sh [PROGRAM] [DATA_FILE] [PROGRAM OPTIONS...]
#   e.g. scripts/example.sh comptest examples/permafrost_layered.dat --sweep
# PROGRAM: comptest (default), comptest_mass or sheartest. A "porosity.frac"
# beside the data file is copied into the scratch directory (fractal samples
# read it there). In the checkout the script first sets up and builds
# (scripts/setup.sh, scripts/build.sh); installed as rockfem-example it runs
# the installed programs beside it and needs nothing else.
# Exit status: 0 when the program ends with its normal stop code (7; 40 for
# comptest_mass), so that `example.sh ... && plot.sh DIR` works; otherwise the
# program's own status (or 1 when the build fails).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ -x $here/comptest && ! -f $here/build.sh ]]; then
  # installed: bin/rockfem-example beside bin/comptest, the examples in share/rockfem
  bin=$here
  plot=$here/rockfem-plot
  examples=$here/../share/rockfem/examples
else
  root=$(cd "$here/.." && pwd)
  bin=$root/build
  plot=$root/scripts/plot.sh
  examples=$root/examples
  log=$(mktemp)
  echo "example.sh: installing what is missing and building the programs (the first time takes a few minutes)" >&2
  { bash "$root/scripts/setup.sh" && bash "$root/scripts/build.sh"; } >"$log" 2>&1 ||
    { cat "$log" >&2; rm -f "$log"; echo "build failed" >&2; exit 1; }
  rm -f "$log"
fi
program=${1:-comptest}
data=$(realpath "${2:-$examples/permafrost_layered.dat}") || exit 2
shift $(($# < 2 ? $# : 2))
case $program in
  comptest_mass) normal=40 ;;
  *) normal=7 ;;
esac
scratch=$(mktemp -d "${TMPDIR:-/tmp}/rockfem-$program.XXXXXX") || exit 1
[ -f "$(dirname "$data")/porosity.frac" ] && cp "$(dirname "$data")/porosity.frac" "$scratch/"
"$bin/$program" "$data" -o "$scratch" "$@" >"$scratch/trace.txt"
status=$?
cat "$scratch/trace.txt"
if ((status == normal)); then
  echo "normal end (status $status); trace and result files in $scratch:" >&2
else
  echo "$program ended with status $status (see the messages above); trace and result files in $scratch:" >&2
fi
ls "$scratch" >&2
# ---- pictures of the run (PNG beside the result files) ----
if ((status == normal)); then
  echo "pictures:" >&2
  bash "$plot" --data "$(basename "$data")" "$scratch" >&2 || echo "($(basename "$plot") could not draw every picture)" >&2
fi
# ---- end pictures ----
((status == normal)) && exit 0
exit "$status"
