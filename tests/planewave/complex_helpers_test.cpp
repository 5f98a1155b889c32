// Closed-form cubic roots, 3x3 eigenvalues and bordered inversion, checked
// against hand-worked cases and identities (Vieta, triangular spectra,
// M * M^-1 = I).
#include "planewave/complex_helpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

namespace {

using planewave::cplx;

void expect_near(cplx got, cplx want, double tol, const char* what) {
  EXPECT_LT(std::abs(got - want), tol) << what << ": got " << got << ", want " << want;
}

// --- cubic_roots ---------------------------------------------------------------

// (x-1)(x-2)(x-3): the principal cube root lands on 3, then the rotations by
// 2 pi/3 give 1 and 2. Scaling all coefficients must not change the roots.
TEST(Cubeq2, RealRootsComeInCardanoOrderForAnyLeadingCoefficient) {
  struct Case {
    double scale;
  };
  for (const Case& c : {Case{1.0}, Case{2.0}, Case{0.5}}) {
    SCOPED_TRACE(c.scale);
    cplx x1, x2, x3;
    planewave::cubic_roots(c.scale * 1.0, c.scale * -6.0, c.scale * 11.0, c.scale * -6.0, x1, x2, x3);
    expect_near(x1, 3.0, 1e-12, "x1");
    expect_near(x2, 1.0, 1e-12, "x2");
    expect_near(x3, 2.0, 1e-12, "x3");
  }
}

// Complex roots of a cubic with a complex leading coefficient, built from its
// roots (Vieta): the three returned values are those roots, in some order.
TEST(Cubeq2, RecoversComplexRootsOfAGeneralCubic) {
  const std::array<cplx, 3> r = {cplx(1.0, 2.0), cplx(-0.5, 0.1), cplx(3.0, -1.0)};
  const cplx a(2.0, -1.0);
  const cplx b = -a * (r[0] + r[1] + r[2]);
  const cplx c = a * (r[0] * r[1] + r[0] * r[2] + r[1] * r[2]);
  const cplx d = -a * (r[0] * r[1] * r[2]);
  std::array<cplx, 3> x;
  planewave::cubic_roots(a, b, c, d, x[0], x[1], x[2]);
  std::array<bool, 3> matched{};
  for (const cplx& xi : x) {
    int hits = 0;
    for (std::size_t n = 0; n < 3; ++n) {
      if (!matched[n] && std::abs(xi - r[n]) < 1e-12) {
        matched[n] = true;
        ++hits;
        break;
      }
    }
    EXPECT_EQ(hits, 1) << "root " << xi << " is none of the expected roots";
  }
}

// The cubic of a lossy medium: one root many orders of magnitude below the
// others, with a tiny imaginary part that carries its attenuation. Built from
// its roots (Vieta), each root must come back to nearly full relative
// precision, its imaginary part included; Cardano's formula alone keeps only
// an absolute precision of the order of the largest root's rounding. Also a
// pair of nearly equal roots: each root is still found once (the polishing
// must not move one root onto its neighbour).
TEST(Cubeq2, EveryRootKeepsItsRelativePrecision) {
  struct Case {
    const char* name;
    std::array<cplx, 3> roots;
    double tolerance;  // relative to each root
    double imag_tolerance;  // relative to the smallest root's imaginary part
  };
  const Case cases[] = {
      {"widely separated", {cplx(6e-8, -5e-14), cplx(5e-7, -7.6e-3), cplx(1.3e-5, -11.6)}, 1e-14, 1e-6},
      {"separated, real", {cplx(1e-9, 0.0), cplx(1.0, 0.0), cplx(1e3, 0.0)}, 1e-14, 0.0},
      {"nearly double", {cplx(1.0, 0.0), cplx(1.0 + 1e-6, 0.0), cplx(5.0, 1.0)}, 1e-8, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& r = c.roots;
    const cplx b = -(r[0] + r[1] + r[2]);
    const cplx cc = r[0] * r[1] + r[0] * r[2] + r[1] * r[2];
    const cplx d = -(r[0] * r[1] * r[2]);
    std::array<cplx, 3> x;
    planewave::cubic_roots(1.0, b, cc, d, x[0], x[1], x[2]);
    std::array<bool, 3> matched{};
    for (const cplx& want : r) {
      std::size_t best = 3;  // the closest root not matched yet
      for (std::size_t n = 0; n < 3; ++n)
        if (!matched[n] && (best == 3 || std::abs(x[n] - want) < std::abs(x[best] - want))) best = n;
      matched[best] = true;
      EXPECT_LT(std::abs(x[best] - want), c.tolerance * std::abs(want)) << "root " << want << ": got " << x[best];
      if (c.imag_tolerance > 0.0 && std::abs(want) < 1e-7) {
        EXPECT_LT(std::abs(x[best].imag() - want.imag()), c.imag_tolerance * std::abs(want.imag()))
            << "imaginary part of " << want << ": got " << x[best];
      }
    }
  }
}

// --- eigenvalues_3x3 ---------------------------------------------------------------

TEST(Cautov, DiagonalMatrixGivesTheCubicRootOrder) {
  const cplx m[9] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
  cplx lambda[3];
  planewave::eigenvalues_3x3(m, lambda);
  expect_near(lambda[0], 3.0, 1e-12, "lambda1");
  expect_near(lambda[1], 1.0, 1e-12, "lambda2");
  expect_near(lambda[2], 2.0, 1e-12, "lambda3");
}

// Tridiagonal (-1, 2, -1)-like symmetric matrix with eigenvalues 2 - sqrt 2,
// 2, 2 + sqrt 2: real up to rounding, each found once.
TEST(Cautov, RealSymmetricMatrixHasRealEigenvalues) {
  const cplx m[9] = {2, 1, 0, 1, 2, 1, 0, 1, 2};
  cplx lambda[3];
  planewave::eigenvalues_3x3(m, lambda);
  const double want[3] = {2.0 - std::sqrt(2.0), 2.0, 2.0 + std::sqrt(2.0)};
  double got[3];
  for (int n = 0; n < 3; ++n) {
    EXPECT_LT(std::abs(lambda[n].imag()), 1e-12);
    got[n] = lambda[n].real();
  }
  std::sort(got, got + 3);
  for (int n = 0; n < 3; ++n) EXPECT_NEAR(got[n], want[n], 1e-12);
}

// A complex upper-triangular, non-symmetric matrix (column-major) has its
// diagonal as spectrum.
TEST(Cautov, TriangularComplexMatrixGivesItsDiagonal) {
  const std::array<cplx, 3> diag = {cplx(1.0, 1.0), cplx(2.0, -1.0), cplx(-1.0, 0.5)};
  const cplx m[9] = {diag[0], 0, 0, cplx(5.0, 0.0), diag[1], 0, cplx(0.0, -2.0), cplx(3.0, 0.0), diag[2]};
  cplx lambda[3];
  planewave::eigenvalues_3x3(m, lambda);
  for (const cplx& want : diag) {
    double closest = 1e300;
    for (const cplx& l : lambda) closest = std::min(closest, std::abs(l - want));
    EXPECT_LT(closest, 1e-12) << "eigenvalue " << want << " not found";
  }
}

// --- c_invert -------------------------------------------------------------

cplx& at(cplx* m, int i, int j) { return m[(j - 1) * 5 + (i - 1)]; }

TEST(CInvert, TwoByTwoHandWorked) {
  cplx m[25];
  at(m, 1, 1) = 1.0;
  at(m, 1, 2) = 2.0;
  at(m, 2, 1) = 3.0;
  at(m, 2, 2) = 4.0;
  planewave::c_invert(2, m);
  expect_near(at(m, 1, 1), -2.0, 1e-15, "inv11");
  expect_near(at(m, 1, 2), 1.0, 1e-15, "inv12");
  expect_near(at(m, 2, 1), 1.5, 1e-15, "inv21");
  expect_near(at(m, 2, 2), -0.5, 1e-15, "inv22");
}

// For every order n: the leading block becomes the inverse (original times
// result is the identity) and every entry outside it keeps its sentinel value.
TEST(CInvert, InvertsTheLeadingBlockAndLeavesTheRestUntouched) {
  // A complex, non-symmetric matrix with non-vanishing leading minors.
  cplx original[25];
  for (int j = 1; j <= 5; ++j)
    for (int i = 1; i <= 5; ++i)
      at(original, i, j) = (i == j) ? cplx(4.0 + i, 0.5 * i) : cplx(0.3 * i - 0.2 * j, 0.1 * (i + 2 * j) - 0.7);

  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    cplx m[25];
    for (int j = 1; j <= 5; ++j)
      for (int i = 1; i <= 5; ++i)
        at(m, i, j) = (i <= n && j <= n) ? at(original, i, j) : cplx(100.0 * i + j, -7.0);
    planewave::c_invert(n, m);
    for (int j = 1; j <= 5; ++j) {
      for (int i = 1; i <= 5; ++i) {
        if (i <= n && j <= n) {
          cplx sum = 0.0;
          for (int l = 1; l <= n; ++l) sum += at(original, i, l) * at(m, l, j);
          expect_near(sum, i == j ? 1.0 : 0.0, 1e-13, "(M * M^-1)(i,j)");
        } else {
          EXPECT_EQ(at(m, i, j), cplx(100.0 * i + j, -7.0)) << "entry (" << i << "," << j << ") changed";
        }
      }
    }
  }
}

TEST(CInvert, OrderOneIsTheComplexReciprocal) {
  cplx m[25] = {};
  at(m, 1, 1) = cplx(2.0, 2.0);
  planewave::c_invert(1, m);
  expect_near(at(m, 1, 1), cplx(0.25, -0.25), 1e-16, "inv11");
}

}  // namespace
