/*
 * Both functions are single column-major dgemm calls through CBLAS: one writes Q^T B into a qcols
 * x bcols block, the other subtracts Q C from B in place. Each size goes through blas_int, which
 * throws std::length_error instead of truncating a size above INT_MAX.
 */
#include "solver/dense_blocks.hpp"

#include <cblas.h>

#include <climits>
#include <stdexcept>

namespace solver {
namespace {

int blas_int(std::size_t v) {
  if (v > static_cast<std::size_t>(INT_MAX)) throw std::length_error("a block too large for the BLAS");
  return static_cast<int>(v);
}

}  // namespace

void transposed_product(const double* q, std::size_t qcols, const double* b, std::size_t bcols, std::size_t n,
                        double* c) {
  // With no columns on either side, c is left unwritten and no BLAS call is made.
  if (qcols == 0 || bcols == 0) return;
  cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, blas_int(qcols), blas_int(bcols), blas_int(n), 1.0, q,
              blas_int(n), b, blas_int(n), 0.0, c, blas_int(qcols));
}

void subtract_product(const double* q, std::size_t qcols, const double* c, std::size_t bcols, std::size_t n,
                      double* b) {
  if (qcols == 0 || bcols == 0) return;
  cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, blas_int(n), blas_int(bcols), blas_int(qcols), -1.0, q,
              blas_int(n), c, blas_int(qcols), 1.0, b, blas_int(n));
}

}  // namespace solver
