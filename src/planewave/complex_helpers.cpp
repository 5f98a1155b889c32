// Small closed-form complex routines behind the plane-wave analysis: the roots
// of a cubic, the eigenvalues of a 3x3 matrix, and the inverse of a matrix of
// order up to 5.
//
// Complex quotients rely on std::complex division, which GCC carries out with
// scaling (no -ffast-math / -fcx-limited-range anywhere in this build), so a
// divisor with a large real or imaginary part does not overflow.
#include "planewave/complex_helpers.hpp"

#include <algorithm>
#include <cmath>

namespace planewave {

namespace {

constexpr double kOneThird = 0.3333333333333333;
constexpr double kTwoPiOverThree = 2.0943951023931953;

// Newton steps on the cubic itself for a root x found by Cardano's formula.
// Cardano's formula gives every root with an error of the order of the
// rounding of the largest one: a root many orders of magnitude smaller (the
// fast compressional wave beside the slow diffusive ones) keeps only a few
// correct digits, and its small imaginary part none. The cubic evaluated by
// Horner's rule near such a root is accurate to the rounding of its own
// terms, so Newton's method restores the root to nearly full precision.
//
// The roots stay in Cardano's order, each polished on its own: a step is
// taken only when it is shorter than half the distance to the nearest other
// root (so a root cannot wander onto its neighbour when two roots are close)
// and lowers the residual; the polishing stops when the step is at the level
// of rounding.
cplx polish_root(cplx a, cplx b, cplx c, cplx d, cplx x, double separation) {
  constexpr int kMaxSteps = 8;
  constexpr double kEps = 2.220446049250313e-16;
  auto value = [&](cplx y) { return ((a * y + b) * y + c) * y + d; };
  cplx fx = value(x);
  for (int step = 0; step < kMaxSteps && fx != 0.0; ++step) {
    const cplx slope = (3.0 * a * x + 2.0 * b) * x + c;
    if (slope == 0.0) break;
    const cplx dx = fx / slope;
    if (!(std::abs(dx) < 0.5 * separation)) break;  // also stops on a non-finite step
    const cplx next = x - dx;
    const cplx f_next = value(next);
    if (!(std::abs(f_next) < std::abs(fx))) break;
    x = next;
    fx = f_next;
    if (std::abs(dx) <= 4.0 * kEps * std::abs(x)) break;
  }
  return x;
}

}  // namespace

// Cardano's formula in complex arithmetic. The cubic is reduced to the depressed
// form y^3 + p y + q = 0 with x = y - b/(3a); y = u - p/(3u) with u^3 = z. The
// three roots follow the principal cube root of z and its two rotations by
// 2 pi/3, in that order; each is then polished by Newton steps on the cubic
// (polish_root). A triple root (z = 0) divides by zero; that is left to
// propagate as non-finite values.
void cubic_roots(cplx a, cplx b, cplx c, cplx d, cplx& x1, cplx& x2, cplx& x3) {
  const cplx s = b / (3.0 * a);
  const cplx ba = b / a;
  const cplx p = c / a - ba * ba / 3.0;
  const cplx q = d / a + 2.0 * (s * s * s) - b * c / (3.0 * a * a);

  const cplx p3 = p / 3.0;
  const cplx w = std::sqrt(p3 * p3 * p3 + (q / 2.0) * (q / 2.0));
  const cplx z = w - q / 2.0;

  const double r = std::pow(std::abs(z), kOneThird);
  const double theta1 = std::atan2(z.imag(), z.real()) * kOneThird;
  const double theta2 = theta1 + kTwoPiOverThree;
  const double theta3 = theta2 + kTwoPiOverThree;

  auto root = [&](double theta) {
    const double cs = std::cos(theta);
    const double sn = std::sin(theta);
    const cplx u = r * cplx(cs, sn);
    return u - p3 * cplx(cs, -sn) / r - s;
  };
  const cplx y1 = root(theta1);
  const cplx y2 = root(theta2);
  const cplx y3 = root(theta3);

  const double d12 = std::abs(y1 - y2);
  const double d13 = std::abs(y1 - y3);
  const double d23 = std::abs(y2 - y3);
  x1 = polish_root(a, b, c, d, y1, std::min(d12, d13));
  x2 = polish_root(a, b, c, d, y2, std::min(d12, d23));
  x3 = polish_root(a, b, c, d, y3, std::min(d13, d23));
}

// Eigenvalues as the roots of the characteristic polynomial
// lambda^3 - tr(m) lambda^2 + (sum of principal 2x2 minors) lambda - det(m).
void eigenvalues_3x3(const cplx m[9], cplx lambda[3]) {
  auto at = [m](int i, int j) { return m[(j - 1) * 3 + (i - 1)]; };
  const cplx m11 = at(1, 1), m12 = at(1, 2), m13 = at(1, 3);
  const cplx m21 = at(2, 1), m22 = at(2, 2), m23 = at(2, 3);
  const cplx m31 = at(3, 1), m32 = at(3, 2), m33 = at(3, 3);

  const cplx t = m11 + m22 + m33;
  const cplx c2 = (m11 * m22 - m12 * m21) + (m11 * m33 - m13 * m31) + (m22 * m33 - m23 * m32);
  const cplx det = m11 * (m22 * m33 - m23 * m32) - m12 * (m21 * m33 - m23 * m31) +
                   m13 * (m21 * m32 - m22 * m31);

  cubic_roots(cplx(1.0, 0.0), -t, c2, -det, lambda[0], lambda[1], lambda[2]);
}

// Inversion by bordering: the inverse of the leading k x k block B is grown to
// order k+1 with the Schur complement delta = d - r B c of the new diagonal
// entry. No pivoting: a vanishing leading principal minor divides by zero.
// Only the leading n x n block of the 5x5 storage is read or written.
void c_invert(int n, cplx m[25]) {
  auto at = [m](int i, int j) -> cplx& { return m[(j - 1) * 5 + (i - 1)]; };

  at(1, 1) = 1.0 / at(1, 1);
  for (int k = 1; k <= n - 1; ++k) {
    const int kn = k + 1;
    cplx u[5];
    cplx v[5];
    // u = B c and v = r B, both with B and the border as they stand now.
    for (int j = 1; j <= k; ++j) {
      cplx su(0.0, 0.0);
      cplx sv(0.0, 0.0);
      for (int l = 1; l <= k; ++l) {
        su += at(j, l) * at(l, kn);
        sv += at(kn, l) * at(l, j);
      }
      u[j - 1] = su;
      v[j - 1] = sv;
    }
    cplx rb(0.0, 0.0);
    for (int j = 1; j <= k; ++j) rb += at(kn, j) * u[j - 1];
    const cplx delta = at(kn, kn) - rb;

    at(kn, kn) = 1.0 / delta;
    for (int j = 1; j <= k; ++j) at(j, kn) = -u[j - 1] / delta;
    for (int j = 1; j <= k; ++j) at(kn, j) = -v[j - 1] / delta;
    // B + u v / delta, written through the new row (-v / delta).
    for (int l = 1; l <= k; ++l)
      for (int j = 1; j <= k; ++j) at(j, l) -= u[j - 1] * at(kn, l);
  }
}

}  // namespace planewave
