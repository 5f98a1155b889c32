#!/usr/bin/env bash
# Regenerates the golden outputs of the shipped examples (tests/golden/) with
# the programs of a build tree. Run it only after checking that a change of
# the outputs is intended; the golden regression test compares every run of
# the test suite against these files.
#   scripts/update_golden.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build}")
golden="$root/tests/golden"
for example in permafrost_layered shaley_sand_layered fractal/shaley_sand_fractal; do
  data="$root/examples/$example.dat"
  for program in comptest comptest_mass sheartest; do
    out="$golden/$(basename "$example")/$program"
    rm -rf "$out"
    mkdir -p "$out"
    scratch=$(mktemp -d)
    [ -f "$(dirname "$data")/porosity.frac" ] && cp "$(dirname "$data")/porosity.frac" "$scratch/"
    status=0
    (cd "$scratch" && "$bin/$program" < "$data" > trace.txt 2> errors.txt) || status=$?
    echo "$status" > "$out/status"
    rm -f "$scratch/porosity.frac" "$scratch/errors.txt"
    cp "$scratch"/* "$out/"
    rm -rf "$scratch"
    echo "$example $program: status $status"
  done
done
