#pragma once

namespace solver {

// One thread in the BLAS behind the solver, unless the user has chosen
// (OPENBLAS_NUM_THREADS or OMP_NUM_THREADS set). The dense blocks of these
// factorizations are small: on two cores a second BLAS thread costs more in
// synchronisation than it gains, and the second core serves a second
// frequency of a sweep or a second MPI process instead.
void limit_blas_threads();

}  // namespace solver
