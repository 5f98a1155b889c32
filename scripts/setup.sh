#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages (run as root;
# safe to run again: nothing is downloaded when everything is present).
set -euo pipefail
packages=(cmake g++ make pkg-config libgtest-dev libmumps-seq-dev libopenblas-dev libfftw3-dev gnuplot-nox libpng-dev)
# --mpi: also what the MPI build needs (cmake -DROCKFEM_MPI=ON, scripts/build_mpi.sh):
# the MPI build of MUMPS and OpenMPI with its mpirun; GNU time for bench/bench_mpi.sh.
if [[ "${1:-}" == "--mpi" ]]; then
  packages+=(libmumps-dev openmpi-bin libopenmpi-dev time)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
