#pragma once
#include <complex>

namespace planewave {

using cplx = std::complex<double>;

// Roots of a x^3 + b x^2 + c x + d = 0 by Cardano's formula, in the order of
// the principal cube root and its two rotations by 2 pi / 3 (not sorted),
// each polished by Newton steps on the cubic so that a root much smaller than
// the others keeps its precision.
void cubic_roots(cplx a, cplx b, cplx c, cplx d, cplx& x1, cplx& x2, cplx& x3);

// Eigenvalues of a 3x3 complex matrix (column-major, m[(col-1)*3 + (row-1)])
// from its characteristic polynomial, in the order cubic_roots returns them.
void eigenvalues_3x3(const cplx m[9], cplx lambda[3]);

// In-place inverse of the leading n x n block (1 <= n <= 5) of a 5x5
// column-major matrix (m[(col-1)*5 + (row-1)]), by bordering, no pivoting.
// Entries outside the block are not touched.
void c_invert(int n, cplx m[25]);

}  // namespace planewave
