#pragma once
// What the reduced model keeps of each matrix it projects (one per set of
// held unknowns), shared by the model's files: the basis, the projected
// matrices, the right-hand sides and the QR of the residual's vectors.
#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/reduced_model.hpp"

namespace driver {
namespace reduced_detail {

using Column = std::vector<double>;

// (four partial sums: the loop vectorizes, and the rounding is no worse)
inline double dot(const Column& a, const Column& b) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  const std::size_t n = a.size(), n4 = n - n % 4;
  for (std::size_t i = 0; i < n4; i += 4) {
    s0 += a[i] * b[i];
    s1 += a[i + 1] * b[i + 1];
    s2 += a[i + 2] * b[i + 2];
    s3 += a[i + 3] * b[i + 3];
  }
  for (std::size_t i = n4; i < n; ++i) s0 += a[i] * b[i];
  return (s0 + s1) + (s2 + s3);
}

inline double norm(const Column& a) { return std::sqrt(dot(a, a)); }

// w minus its components along the orthonormal columns q (empty columns are
// skipped), twice over (one pass of Gram-Schmidt loses orthogonality when w
// is nearly in their span); the components removed are added to `coeff`.
inline void orthogonalize(const std::vector<Column>& q, Column& w, std::vector<double>& coeff) {
  coeff.assign(q.size(), 0.0);
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t j = 0; j < q.size(); ++j) {
      if (q[j].empty()) continue;
      const double d = dot(q[j], w);
      coeff[j] += d;
      for (std::size_t i = 0; i < w.size(); ++i) w[i] -= d * q[j][i];
    }
  }
}

// x = A^-1 b for a small dense complex matrix (row-major, m x m), Gaussian
// elimination with partial pivoting.
inline std::vector<cplx> dense_solve(std::vector<cplx> a, std::vector<cplx> b) {
  const std::size_t m = b.size();
  for (std::size_t c = 0; c < m; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < m; ++r)
      if (std::abs(a[r * m + c]) > std::abs(a[p * m + c])) p = r;
    if (p != c) {
      for (std::size_t k = 0; k < m; ++k) std::swap(a[c * m + k], a[p * m + k]);
      std::swap(b[c], b[p]);
    }
    const cplx pivot = a[c * m + c];
    if (pivot == cplx(0.0, 0.0)) continue;  // a dependent direction: its component stays 0
    for (std::size_t r = c + 1; r < m; ++r) {
      const cplx f = a[r * m + c] / pivot;
      if (f == cplx(0.0, 0.0)) continue;
      for (std::size_t k = c; k < m; ++k) a[r * m + k] -= f * a[c * m + k];
      b[r] -= f * b[c];
    }
  }
  std::vector<cplx> x(m);
  for (std::size_t c = m; c-- > 0;) {
    cplx s = b[c];
    for (std::size_t k = c + 1; k < m; ++k) s -= a[c * m + k] * x[k];
    x[c] = a[c * m + c] == cplx(0.0, 0.0) ? cplx(0.0, 0.0) : s / a[c * m + c];
  }
  return x;
}

// The real part of a vector that must be real (loads and held values are).
inline Column real_part(const std::vector<cplx>& v, const char* what) {
  Column r(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i].imag() != 0.0) throw std::logic_error(std::string("a reduced model needs a real ") + what);
    r[i] = v[i].real();
  }
  return r;
}


}  // namespace reduced_detail

// The problems that hold the same unknowns: one matrix, one factorization per
// frequency, one basis of all their solutions.
struct ReducedModel::Group {
  using Column = reduced_detail::Column;
  std::vector<std::size_t> problems;
  std::vector<char> held;  // per unknown
  std::unique_ptr<solver::SparseSolver> sparse;
  bool analysed = false;
  std::vector<double> solved;  // angular frequencies solved in full

  // the basis (zero on the held unknowns); K V, R V and M V live on in the QR below
  std::vector<Column> v;
  // the projected matrices V^T K V, V^T R V, V^T M V (symmetric, grown by a row and a column per vector)
  std::vector<std::vector<double>> kr, rr, mr;
  // per problem: the right-hand side c(omega) = c0 + s' c1 + t' c2 on the
  // free rows (c0 = b - K g, c1 = R g, c2 = M g; s' = -i omega h^2,
  // t' = omega^2 h^2), its projections and the held values g
  struct Rhs {
    Column c[3];
    std::vector<double> f[3];
    std::vector<cplx> g;
  };
  std::vector<Rhs> rhs;
  // QR of W = [c0 c1 c2 of each problem | K v_i, R v_i, M v_i of each basis vector]:
  // the residual of problem p is W alpha, its norm |R alpha|
  std::vector<Column> q;
  std::vector<std::vector<double>> r;  // r[col][row], row <= col

  void append_to_qr(Column w) {
    std::vector<double> coeff;
    const double before = reduced_detail::norm(w);
    if (before == 0.0) {  // (M v without inertia): nothing to orthogonalize
      r.emplace_back(q.size() + 1, 0.0);
      q.emplace_back();
      return;
    }
    reduced_detail::orthogonalize(q, w, coeff);
    const double after = reduced_detail::norm(w);
    if (after > 1e-14 * before && after > 0.0) {
      for (double& x : w) x /= after;
      coeff.push_back(after);
      q.push_back(std::move(w));
    } else {
      coeff.push_back(0.0);  // in the span of the columns before it
      q.emplace_back();
    }
    r.push_back(std::move(coeff));
  }

  // |R alpha| for the coefficients alpha of the columns of W
  double residual_norm(const std::vector<cplx>& alpha) const {
    double sum = 0.0;
    for (std::size_t row = 0; row < r.size(); ++row) {
      cplx s(0.0, 0.0);
      for (std::size_t col = row; col < r.size(); ++col) s += r[col][row] * alpha[col];
      sum += std::norm(s);
    }
    return std::sqrt(sum);
  }
};

}  // namespace driver
