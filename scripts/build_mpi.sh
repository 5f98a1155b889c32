#!/usr/bin/env bash
# Sets up (with the MPI packages) and builds the MPI variant of the programs
# into build-mpi/: run them as
#   mpirun --allow-run-as-root --oversubscribe -q -np 2 build-mpi/comptest DATA_FILE
# Arguments are build targets; without any, the programs alone are built
# (the tests and benchmarks take much longer: `scripts/build_mpi.sh all`
# builds everything, then `ctest --test-dir build-mpi -L mpi`). Options in
# the environment variable ROCKFEM_CMAKE_ARGS are added to the configure step
# (CI sets -DROCKFEM_WERROR=ON), as scripts/build.sh does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" --mpi
# shellcheck disable=SC2086  # the variable holds several options
cmake -S "$root" -B "$root/build-mpi" -DCMAKE_BUILD_TYPE=Release -DROCKFEM_MPI=ON ${ROCKFEM_CMAKE_ARGS:-} >/dev/null
if (($#)); then
  cmake --build "$root/build-mpi" -j2 --target "$@"
else
  cmake --build "$root/build-mpi" -j2 --target comptest comptest_mass sheartest stiffness fractal_porosity
fi
