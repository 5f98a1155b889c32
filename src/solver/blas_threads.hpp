#pragma once

namespace solver {

// The threads of the BLAS behind the solver, unless the user has chosen
// (OPENBLAS_NUM_THREADS or OMP_NUM_THREADS set): `threads`, at least one.
void set_blas_threads(int threads);

// One thread: a process that shares the machine's cores with others of the
// same run (the ranks of an MPI run).
inline void limit_blas_threads() { set_blas_threads(1); }

// The cores this process may run on.
int available_cores();

}  // namespace solver
