#pragma once
// One laterally uniform layer of a stack, in one dimension (y, across the
// layers): N displacement components u(y) whose generalized stresses are
//
//     sigma = C u' + c0,      sigma' = Z u,
//
// C real symmetric positive definite (the strain energy), Z complex symmetric
// (Z = -omega^2 M + i omega R: mass and friction), c0 a stress the test
// imposes at zero u' (a lateral strain). The fields are combinations of the
// exponential modes exp(+-s y), s^2 = lambda an eigenvalue of the pencil
// det(Z - lambda C) = 0. The layer is written as its stiffness (impedance)
// relation between the values at its two faces, with each mode normalised at
// the face it decays from, so that no growing exponential is ever formed:
//
//     sigma(0) = -A u(0) + B u(d) + c0,   sigma(d) = -B u(0) + A u(d) + c0,
//     A = C V diag(F1) V^-1,  B = C V diag(F2) V^-1,
//     F1 = s coth(s d),  F2 = s / sinh(s d)   (s with Re s >= 0).
//
// A boundary layer a thousandth of the layer thick then costs nothing: F1
// tends to s and F2 to 0, both computed from exp(-s d) and expm1.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support::exact {

using cplx = std::complex<double>;
template <std::size_t N>
using Vec = std::array<cplx, N>;
template <std::size_t N>
using Mat = std::array<std::array<cplx, N>, N>;  // [row][column]

template <std::size_t N>
Mat<N> operator*(const Mat<N>& a, const Mat<N>& b) {
  Mat<N> c{};
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t k = 0; k < N; ++k)
      for (std::size_t j = 0; j < N; ++j) c[i][j] += a[i][k] * b[k][j];
  return c;
}

template <std::size_t N>
Vec<N> operator*(const Mat<N>& a, const Vec<N>& x) {
  Vec<N> y{};
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = 0; j < N; ++j) y[i] += a[i][j] * x[j];
  return y;
}

// Largest column sum of magnitudes.
template <std::size_t N>
double norm1(const Mat<N>& a) {
  double n = 0;
  for (std::size_t j = 0; j < N; ++j) {
    double s = 0;
    for (std::size_t i = 0; i < N; ++i) s += std::abs(a[i][j]);
    n = std::max(n, s);
  }
  return n;
}

// Inverse by Gauss-Jordan elimination with partial pivoting; throws on a
// singular matrix.
template <std::size_t N>
Mat<N> inverse(Mat<N> a) {
  Mat<N> x{};
  for (std::size_t i = 0; i < N; ++i) x[i][i] = 1.0;
  for (std::size_t c = 0; c < N; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < N; ++r)
      if (std::abs(a[r][c]) > std::abs(a[p][c])) p = r;
    if (a[p][c] == 0.0) throw std::runtime_error("layered exact: singular matrix");
    std::swap(a[p], a[c]);
    std::swap(x[p], x[c]);
    const cplx inv = 1.0 / a[c][c];
    for (std::size_t j = 0; j < N; ++j) {
      a[c][j] *= inv;
      x[c][j] *= inv;
    }
    for (std::size_t r = 0; r < N; ++r) {
      if (r == c || a[r][c] == 0.0) continue;
      const cplx f = a[r][c];
      for (std::size_t j = 0; j < N; ++j) {
        a[r][j] -= f * a[c][j];
        x[r][j] -= f * x[c][j];
      }
    }
  }
  return x;
}

// The coefficients of det(Z - lambda C) = sum_n p[n] lambda^n, from the
// cofactors, so that a singular Z (no friction on a rigid motion) gives an
// exactly zero constant term:
//   N = 2: det Z - lambda <cof Z, C> + lambda^2 det C
//   N = 3: det Z - lambda <cof Z, C> + lambda^2 <Z, cof C> - lambda^3 det C
// (<P, Q> the sum of the products of matching entries).
template <std::size_t N>
Mat<N> cofactors(const Mat<N>& a) {
  Mat<N> c{};
  if constexpr (N == 2) {
    c = {{{a[1][1], -a[1][0]}, {-a[0][1], a[0][0]}}};
  } else {
    static_assert(N == 3, "two or three components");
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) {
        const std::size_t i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
        c[i][j] = a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1];
      }
  }
  return c;
}

template <std::size_t N>
cplx entrywise(const Mat<N>& a, const Mat<N>& b) {
  cplx s = 0;
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = 0; j < N; ++j) s += a[i][j] * b[i][j];
  return s;
}

template <std::size_t N>
cplx determinant(const Mat<N>& a) {
  const Mat<N> c = cofactors(a);
  cplx d = 0;
  for (std::size_t j = 0; j < N; ++j) d += a[0][j] * c[0][j];
  return d;
}

// Roots of lambda^2 + b lambda + c without cancellation.
inline std::array<cplx, 2> quadratic_roots(cplx b, cplx c) {
  cplx s = std::sqrt(b * b - 4.0 * c);
  if ((std::conj(b) * s).real() < 0) s = -s;
  const cplx q = -0.5 * (b + s);
  if (q == 0.0) return {0.0, 0.0};  // b = c = 0
  return {q, c / q};
}

// Newton steps on the monic polynomial a (a[n] the coefficient of lambda^n,
// a[N] = 1), kept while they lower the residual.
template <std::size_t N>
cplx polish(const std::array<cplx, N + 1>& a, cplx x) {
  auto value = [&](cplx t, cplx& slope) {
    cplx p = a[N], dp = 0;
    for (std::size_t n = N; n-- > 0;) {
      dp = dp * t + p;
      p = p * t + a[n];
    }
    slope = dp;
    return p;
  };
  for (int it = 0; it < 8; ++it) {
    cplx slope;
    const cplx p = value(x, slope);
    if (p == 0.0 || slope == 0.0) break;
    const cplx next = x - p / slope;
    cplx unused;
    if (!(std::abs(value(next, unused)) < std::abs(p))) break;
    x = next;
  }
  return x;
}

// The N eigenvalues of the pencil (Z, C). The cubic: its largest root by
// Cardano's formula, polished, then the other two from the quadratic left by
// dividing it out from the constant term (stable for the largest root), so
// that roots many orders of magnitude apart (the slow waves of a stiff and a
// soft solid) keep their digits.
template <std::size_t N>
std::array<cplx, N> pencil_eigenvalues(const Mat<N>& Z, const Mat<N>& C) {
  std::array<cplx, N> roots{};
  if constexpr (N == 2) {
    const cplx p0 = determinant(Z), p1 = -entrywise(cofactors(Z), C), p2 = determinant(C);
    const auto q = quadratic_roots(p1 / p2, p0 / p2);
    const std::array<cplx, 3> a{p0 / p2, p1 / p2, 1.0};
    roots = {polish<2>(a, q[0]), polish<2>(a, q[1])};
  } else {
    const cplx p3 = -determinant(C);
    const std::array<cplx, 4> a{determinant(Z) / p3, -entrywise(cofactors(Z), C) / p3,
                                entrywise(Z, cofactors(C)) / p3, 1.0};
    if (a[0] == 0.0) {  // a rigid motion free of friction: lambda = 0 exactly
      const auto q = quadratic_roots(a[2], a[1]);
      return {0.0, polish<3>(a, q[0]), polish<3>(a, q[1])};
    }
    // Cardano on the depressed cubic t^3 + p t + q, lambda = t - a2 / 3
    const cplx a2 = a[2], a1 = a[1], a0 = a[0];
    const cplx p = a1 - a2 * a2 / 3.0;
    const cplx q = 2.0 * a2 * a2 * a2 / 27.0 - a2 * a1 / 3.0 + a0;
    cplx s = std::sqrt(q * q / 4.0 + p * p * p / 27.0);
    if ((std::conj(q) * s).real() < 0) s = -s;
    const cplx u3 = -q / 2.0 - s;
    cplx largest = -a2 / 3.0;
    if (u3 != 0.0) {
      const cplx u = std::pow(u3, 1.0 / 3.0);
      const cplx turn(-0.5, std::sqrt(3.0) / 2.0);
      cplx uk = u;
      for (int k = 0; k < 3; ++k, uk *= turn) {
        const cplx lam = uk - p / (3.0 * uk) - a2 / 3.0;
        if (k == 0 || std::abs(lam) > std::abs(largest)) largest = lam;
      }
    }
    largest = polish<3>(a, largest);
    const cplx e0 = -a0 / largest, e1 = (e0 - a1) / largest;
    const auto rest = quadratic_roots(e1, e0);
    roots = {largest, polish<3>(a, rest[0]), polish<3>(a, rest[1])};
  }
  return roots;
}

// The null space of Q by Gaussian elimination with complete pivoting: pivots
// below `tol` times the largest entry count as zero.
template <std::size_t N>
std::vector<Vec<N>> null_space(Mat<N> q, double tol = 1e-9) {
  std::array<std::size_t, N> col{};
  for (std::size_t j = 0; j < N; ++j) col[j] = j;
  double scale = 0;
  for (const auto& row : q)
    for (cplx v : row) scale = std::max(scale, std::abs(v));
  std::size_t rank = 0;
  for (; rank < N; ++rank) {
    std::size_t pr = rank, pc = rank;
    for (std::size_t i = rank; i < N; ++i)
      for (std::size_t j = rank; j < N; ++j)
        if (std::abs(q[i][j]) > std::abs(q[pr][pc])) pr = i, pc = j;
    if (!(std::abs(q[pr][pc]) > tol * scale)) break;
    std::swap(q[pr], q[rank]);
    for (auto& row : q) std::swap(row[pc], row[rank]);
    std::swap(col[pc], col[rank]);
    for (std::size_t i = rank + 1; i < N; ++i) {
      const cplx f = q[i][rank] / q[rank][rank];
      for (std::size_t j = rank; j < N; ++j) q[i][j] -= f * q[rank][j];
    }
  }
  std::vector<Vec<N>> basis;
  for (std::size_t f = rank; f < N; ++f) {
    Vec<N> x{};
    x[f] = 1.0;
    for (std::size_t i = rank; i-- > 0;) {
      cplx s = 0;
      for (std::size_t j = i + 1; j < N; ++j) s += q[i][j] * x[j];
      x[i] = -s / q[i][i];
    }
    Vec<N> v{};
    double big = 0;
    for (std::size_t j = 0; j < N; ++j) big = std::max(big, std::abs(x[j]));
    for (std::size_t j = 0; j < N; ++j) v[col[j]] = x[j] / big;
    basis.push_back(v);
  }
  return basis;
}

// The modes of a layer: eigenvalues lambda = s^2 and eigenvectors (columns
// of V). A multiple eigenvalue with as many independent vectors (solids or a
// fluid that nothing couples) is taken as it is; one without (a defective
// pencil) or modes so nearly parallel that V cannot be inverted to many digits
// are refused rather than given a wrong answer.
template <std::size_t N>
struct Modes {
  std::array<cplx, N> lambda{};
  Mat<N> V{}, Vinv{};
};

template <std::size_t N>
Modes<N> layer_modes(const Mat<N>& Z, const Mat<N>& C, const std::string& what) {
  Modes<N> m;
  m.lambda = pencil_eigenvalues(Z, C);
  std::array<bool, N> done{};
  for (std::size_t i = 0; i < N; ++i) {
    if (done[i]) continue;
    Mat<N> q;
    for (std::size_t r = 0; r < N; ++r)
      for (std::size_t c = 0; c < N; ++c) q[r][c] = Z[r][c] - m.lambda[i] * C[r][c];
    const std::vector<Vec<N>> basis = null_space(q);
    if (basis.empty()) throw std::runtime_error(what + ": an eigenvalue of the layer has no mode");
    // the roots this basis serves: i and the nearest roots not yet served
    std::vector<std::size_t> served{i};
    while (served.size() < basis.size()) {
      std::size_t best = N;
      for (std::size_t k = 0; k < N; ++k) {
        if (done[k] || k == i || std::find(served.begin(), served.end(), k) != served.end()) continue;
        if (best == N || std::abs(m.lambda[k] - m.lambda[i]) < std::abs(m.lambda[best] - m.lambda[i])) best = k;
      }
      if (best == N) throw std::runtime_error(what + ": more modes than eigenvalues");
      served.push_back(best);
    }
    for (std::size_t n = 0; n < served.size(); ++n) {
      const std::size_t k = served[n];
      m.lambda[k] = m.lambda[i];
      for (std::size_t r = 0; r < N; ++r) m.V[r][k] = basis[n][r];
      done[k] = true;
    }
  }
  m.Vinv = inverse(m.V);
  const double condition = norm1(m.V) * norm1(m.Vinv);
  if (!(condition < 1e8)) {
    throw std::runtime_error(what + ": two modes of the layer are nearly parallel (condition " +
                             std::to_string(condition) + "): no reliable exact answer");
  }
  return m;
}

// exp(z) - 1 without cancellation for small |z|.
inline cplx expm1(cplx z) {
  const double a = z.real(), b = z.imag();
  const double sb2 = std::sin(0.5 * b);
  return {std::expm1(a) * std::cos(b) - 2.0 * sb2 * sb2, std::exp(a) * std::sin(b)};
}

// F1 = s coth(s d) and F2 = s / sinh(s d), s^2 = lambda, even in s: series
// below |s d| = 1e-3, otherwise from exp(-s d) with Re s >= 0 (bounded by 1).
inline void mode_functions(cplx lambda, double d, cplx& f1, cplx& f2) {
  const cplx x2 = lambda * d * d;
  if (std::abs(x2) < 1e-6) {
    f1 = (1.0 + x2 / 3.0 - x2 * x2 / 45.0) / d;
    f2 = (1.0 - x2 / 6.0 + 7.0 * x2 * x2 / 360.0) / d;
    return;
  }
  const cplx s = std::sqrt(lambda);  // principal root: Re s >= 0
  const cplx e = std::exp(-s * d);
  const cplx den = -expm1(-2.0 * s * d);  // 1 - exp(-2 s d)
  if (den == 0.0) throw std::runtime_error("layered exact: a lossless layer at its resonance");
  f1 = s * (1.0 + e * e) / den;
  f2 = 2.0 * s * e / den;
}

// The stiffness relation of one layer of thickness d (see the top of this file).
template <std::size_t N>
struct LayerStiffness {
  Mat<N> A{}, B{};
};

template <std::size_t N>
LayerStiffness<N> layer_stiffness(const Mat<N>& C, const Mat<N>& Z, double d, const std::string& what) {
  const Modes<N> m = layer_modes(Z, C, what);
  Mat<N> f1 = m.V, f2 = m.V;  // V diag(F)
  for (std::size_t k = 0; k < N; ++k) {
    cplx a, b;
    mode_functions(m.lambda[k], d, a, b);
    for (std::size_t r = 0; r < N; ++r) {
      f1[r][k] *= a;
      f2[r][k] *= b;
    }
  }
  return {C * (f1 * m.Vinv), C * (f2 * m.Vinv)};
}

}  // namespace testing_support::exact
