#!/usr/bin/env bash
# Configures and builds the optimised programs, tests and benchmarks into
# build/ (or the directory given). Installs nothing: the packages come from
# scripts/setup.sh. Extra arguments go to the configure step, e.g.
#   scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DROCKFEM_SANITIZE=ON
# Options in the environment variable ROCKFEM_CMAKE_ARGS are added to every
# configure step (CI sets -DROCKFEM_WERROR=ON).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# shellcheck disable=SC2086  # the variable holds several options
if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release ${ROCKFEM_CMAKE_ARGS:-} "$@" >"$log" 2>&1; then
  cat "$log" >&2
  echo "configure failed (output above)" >&2
  exit 1
fi
cmake --build "$build" -j2
