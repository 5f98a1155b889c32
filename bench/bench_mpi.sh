#!/usr/bin/env bash
# Distributed-solve benchmark: runs comptest on generated two-layer
# permafrost samples (the samples of bench_run) with the sequential build and
# on N MPI processes, and prints per run the exit status, the wall time, the
# factorization time and the peak resident memory of every process.
#
#   bench/bench_mpi.sh [grid ...]          (default grids: 280 400)
#   NP=3 bench/bench_mpi.sh 280            (processes of the MPI runs; default 2)
#   SEQ=0 bench/bench_mpi.sh 640           (MPI runs only)
#
# Builds build/ and build-mpi/ first (scripts/build.sh, scripts/build_mpi.sh)
# unless BUILD=0; SEQ_BUILD and MPI_BUILD name other build directories (then
# nothing is built). Needs GNU time (/usr/bin/time, Debian package time).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
np=${NP:-2}
seq_build=$(realpath "${SEQ_BUILD:-$root/build}")
mpi_build=$(realpath "${MPI_BUILD:-$root/build-mpi}")
[[ -z "${SEQ_BUILD:-}${MPI_BUILD:-}" ]] || BUILD=0
grids=("$@")
((${#grids[@]})) || grids=(280 400)
if [[ "${BUILD:-1}" != 0 ]]; then
  bash "$root/scripts/build.sh" >/dev/null
  bash "$root/scripts/build_mpi.sh" comptest >/dev/null
fi
[[ -x /usr/bin/time ]] || { echo "bench_mpi: /usr/bin/time missing (apt-get install time)" >&2; exit 1; }

# A two-layer permafrost sample of n x n cells, layers of n/4 rows.
layered_sample() {
  local n=$1 water v rows=$(($1 / 4))
  ((rows >= 1)) || rows=1
  printf '10.0\n10000.0\n10\n0.2\n%d\n%d\n    0\n    0\n2\n' "$n" "$n"
  for water in 0.10 0.20; do
    echo "$rows"
    for v in 2.25e9 1000.0 1.8e-3 2650.0 920.0 0.30 "$water" 1.0e-12 1.0e-13 0.0 5.0e-5 1.0e-6 \
             5.0e7 1.4e5 1.0e3 38.0e9 44.0e9 8.6e9 3.7e9; do
      printf '%-20.10e\n' "$v"
    done
  done
}

# One run in directory $1 of command "${@:2}"; every process reports its peak
# memory into peak.<rank> and its error stream (stage times) into stages.<rank>.
report() {
  local dir=$1 label=$2 status=$3 wall=$4 fact peaks=""
  fact=$(sed -n 's/^stage factorization: \([0-9.e+-]*\) s$/\1/p' "$dir/stages.0" | head -1)
  for f in "$dir"/peak.*; do
    # GNU time writes "Command exited with non-zero status" first: the figure is the last line
    peaks+=" rank ${f##*.} $(tail -n 1 "$f" | awk '{printf "%.0f", $1 / 1024}') MB,"
  done
  printf '  %-14s exit %s, wall %7.2f s, factorization %8s s, peak memory:%s\n' \
    "$label" "$status" "$wall" "${fact:-?}" "${peaks%,}"
}

for n in "${grids[@]}"; do
  dir=$(mktemp -d "/tmp/rockfem_bench_mpi_${n}_XXXX")
  layered_sample "$n" > "$dir/data.dat"
  echo "grid $n x $n"
  runs=()
  [[ "${SEQ:-1}" != 0 ]] && runs+=(sequential)
  runs+=(mpi)
  for kind in "${runs[@]}"; do
    rm -f "$dir"/peak.* "$dir"/stages.* "$dir"/trace.* "$dir"/status.*
    t0=$(date +%s.%N)
    set +e
    if [[ $kind == sequential ]]; then
      (cd "$dir" && ROCKFEM_STAGE_TIMES=1 /usr/bin/time -f %M -o peak.0 "$seq_build/comptest" \
        < data.dat > trace.0 2> stages.0)
      status=$?
      label="sequential"
    else
      # (mpirun would end the other processes, and their reports, as soon as
      # one has ended with a status other than 0: the status is rank 0's)
      (cd "$dir" && ROCKFEM_STAGE_TIMES=1 mpirun --allow-run-as-root --oversubscribe -q \
        --mca orte_abort_on_non_zero_status 0 -np "$np" \
        sh -c 'r=${OMPI_COMM_WORLD_RANK:-$PMI_RANK}; /usr/bin/time -f %M -o peak.$r "$0" < data.dat > trace.$r 2> stages.$r; echo $? > status.$r' \
        "$mpi_build/comptest")
      status=$(cat "$dir/status.0" 2>/dev/null || echo "?")
      label="MPI, $np ranks"
    fi
    set -e
    wall=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
    report "$dir" "$label" "$status" "$wall"
    grep -h "^stage \|^solver:" "$dir/stages.0" | sed 's/^/      /'
  done
  rm -rf "$dir"
done
