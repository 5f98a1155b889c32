#pragma once
// Products of tall real blocks (column-major, n rows), for the projections
// of a reduced model: C = Q^T B and B -= Q C, through the BLAS the solver
// already links (both passes of a Gram-Schmidt step over a block at the
// memory rate of one matrix product instead of one vector at a time).
#include <cstddef>

namespace solver {

// c (qcols x bcols, column-major) = q^T b; q is n x qcols, b is n x bcols.
void transposed_product(const double* q, std::size_t qcols, const double* b, std::size_t bcols, std::size_t n,
                        double* c);

// b -= q c; q is n x qcols, c is qcols x bcols, b is n x bcols.
void subtract_product(const double* q, std::size_t qcols, const double* c, std::size_t bcols, std::size_t n,
                      double* b);

}  // namespace solver
