// The element of one cell: exact integrals of the bilinear forms, symmetry,
// rigid motions, boundary rows and loads of both tests.
#include "fem/local_sys.hpp"

#include "fem/boundary_conditions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <vector>

namespace {

using fem::cplx;
using fem::ElementLoad;
using fem::ElementMatrix;
using fem::ElementVariant;
using fem::TestKind;

constexpr ElementVariant kComp{TestKind::Compressibility, false};
constexpr ElementVariant kCompMass{TestKind::Compressibility, true};
constexpr ElementVariant kShear{TestKind::Shear, false};

// All coefficients distinct and non-zero, so that a mixed-up block shows.
fem::CellCoefficients sample_coefficients() {
  return {.lambda1 = 7, .lambda3 = 5, .mu1 = 3, .mu3 = 2, .mu13 = 1.5, .b1 = 4, .b2 = 6, .m = 9, .d3 = 2.5,
          .p11 = 11, .p12 = 1.3, .p13 = 0.7, .p22 = 13, .p23 = 0.4, .p33 = 8,
          .f11 = 17, .f12 = 5, .f22 = 19};
}

struct Element {
  ElementMatrix A;
  ElementLoad b;
};

Element element(int j, int k, int nx, int ny, double omega, double h, const fem::CellCoefficients& c,
                ElementVariant v) {
  Element e;
  e.A.a.fill(cplx(1e300, 1e300));  // garbage: every entry must be written
  e.b.fill(cplx(1e300, 1e300));
  fem::local_sys(j, k, nx, ny, omega, h, c, v, e.A, e.b);
  return e;
}

// ---- independent construction of K, M, R by Gauss quadrature ----------------
// The fields of one local unknown with unit value at a point (x, y) of the
// cell: solid-1, solid-3 and fluid displacement with their derivatives.
struct Field {
  double u1[2] = {0, 0}, g1[2][2] = {{0, 0}, {0, 0}};  // g[a][b] = d u_a / d x_b
  double u3[2] = {0, 0}, g3[2][2] = {{0, 0}, {0, 0}};
  double w[2] = {0, 0}, divw = 0;
};

// (on a rectangle of width hx and height hy)
Field basis(int l, double x, double y, double hx, double hy) {
  // bilinear nodal functions, nodes counter-clockwise from (0,0)
  const double X = x / hx, Y = y / hy;
  const double phi[4] = {(1 - X) * (1 - Y), X * (1 - Y), X * Y, (1 - X) * Y};
  const double dx[4] = {-(1 - Y) / hx, (1 - Y) / hx, Y / hx, -Y / hx};
  const double dy[4] = {-(1 - X) / hy, -X / hy, X / hy, (1 - X) / hy};
  Field f;
  const int g = (l - 1) / 4, i = (l - 1) % 4;
  switch (g) {
    case 0: f.u1[0] = phi[i]; f.g1[0][0] = dx[i]; f.g1[0][1] = dy[i]; break;
    case 1: f.u1[1] = phi[i]; f.g1[1][0] = dx[i]; f.g1[1][1] = dy[i]; break;
    case 3: f.u3[0] = phi[i]; f.g3[0][0] = dx[i]; f.g3[0][1] = dy[i]; break;
    case 4: f.u3[1] = phi[i]; f.g3[1][0] = dx[i]; f.g3[1][1] = dy[i]; break;
    case 2:  // edges L, R, B, T: lowest-order Raviart-Thomas
      if (i == 0) { f.w[0] = 1 - X; f.divw = -1 / hx; }
      if (i == 1) { f.w[0] = X; f.divw = 1 / hx; }
      if (i == 2) { f.w[1] = 1 - Y; f.divw = -1 / hy; }
      if (i == 3) { f.w[1] = Y; f.divw = 1 / hy; }
      break;
  }
  return f;
}

double div(const double g[2][2]) { return g[0][0] + g[1][1]; }
double eps_eps(const double a[2][2], const double b[2][2]) {
  const double axy = 0.5 * (a[0][1] + a[1][0]), bxy = 0.5 * (b[0][1] + b[1][0]);
  return a[0][0] * b[0][0] + a[1][1] * b[1][1] + 2 * axy * bxy;
}
double dot(const double a[2], const double b[2]) { return a[0] * b[0] + a[1] * b[1]; }

// Integrates the stiffness, mass and friction forms for trial unknown m and
// test unknown l (2 x 2 Gauss points: exact for these polynomials).
void quadrature_entry(int l, int m, double hx, double hy, const fem::CellCoefficients& c, double& K, double& M,
                      double& R) {
  const double gx = hx / (2 * std::sqrt(3.0)), gy = hy / (2 * std::sqrt(3.0));
  const double xs[2] = {hx / 2 - gx, hx / 2 + gx}, ys[2] = {hy / 2 - gy, hy / 2 + gy};
  K = M = R = 0;
  for (double x : xs) {
    for (double y : ys) {
      const double wq = hx * hy / 4;
      const Field t = basis(l, x, y, hx, hy), u = basis(m, x, y, hx, hy);
      K += wq * (c.lambda1 * div(u.g1) * div(t.g1) + 2 * c.mu1 * eps_eps(u.g1, t.g1) +
                 c.lambda3 * div(u.g3) * div(t.g3) + 2 * c.mu3 * eps_eps(u.g3, t.g3) +
                 c.d3 * (div(u.g1) * div(t.g3) + div(u.g3) * div(t.g1)) +
                 c.mu13 * (eps_eps(u.g1, t.g3) + eps_eps(u.g3, t.g1)) +
                 c.b1 * (div(u.g1) * t.divw + u.divw * div(t.g1)) +
                 c.b2 * (div(u.g3) * t.divw + u.divw * div(t.g3)) + c.m * u.divw * t.divw);
      M += wq * (c.p11 * dot(u.u1, t.u1) + c.p12 * (dot(u.u1, t.w) + dot(u.w, t.u1)) +
                 c.p13 * (dot(u.u1, t.u3) + dot(u.u3, t.u1)) + c.p22 * dot(u.w, t.w) +
                 c.p23 * (dot(u.w, t.u3) + dot(u.u3, t.w)) + c.p33 * dot(u.u3, t.u3));
      const double du[2] = {u.u1[0] - u.u3[0], u.u1[1] - u.u3[1]};
      const double dt[2] = {t.u1[0] - t.u3[0], t.u1[1] - t.u3[1]};
      R += wq * (c.f11 * dot(du, dt) - c.f12 * (dot(du, t.w) + dot(u.w, dt)) + c.f22 * dot(u.w, t.w));
    }
  }
}

TEST(LocalSys, InteriorElementIsTheExactIntegralOfTheBilinearForms) {
  const auto c = sample_coefficients();
  const double omega = 3, h = 0.5;
  const Element e = element(2, 2, 3, 3, omega, h, c, kCompMass);
  for (int l = 1; l <= 20; ++l) {
    for (int m = 1; m <= 20; ++m) {
      double K, M, R;
      quadrature_entry(l, m, h, h, c, K, M, R);
      const cplx expected(K - omega * omega * M, omega * R);
      EXPECT_NEAR(e.A(l, m).real(), expected.real(), 1e-12) << "A(" << l << "," << m << ")";
      EXPECT_NEAR(e.A(l, m).imag(), expected.imag(), 1e-12) << "A(" << l << "," << m << ")";
    }
  }
}

// The rectangle of a graded mesh, flat or tall: every entry the exact
// integral over hx x hy, and the loads of its edges half their lengths.
TEST(LocalSys, RectangularElementIsTheExactIntegralOfTheBilinearForms) {
  const auto c = sample_coefficients();
  const double omega = 3;
  for (const fem::ElementSize size : {fem::ElementSize{0.5, 0.0125}, fem::ElementSize{0.02, 0.7}}) {
    SCOPED_TRACE(std::to_string(size.hx) + " x " + std::to_string(size.hy));
    Element e;
    fem::local_sys(2, 2, 3, 3, omega, size, c, kCompMass, e.A, e.b);
    for (int l = 1; l <= 20; ++l) {
      for (int m = 1; m <= 20; ++m) {
        double K, M, R;
        quadrature_entry(l, m, size.hx, size.hy, c, K, M, R);
        const cplx expected(K - omega * omega * M, omega * R);
        const double scale = 1e-12 * (std::abs(expected) + 1.0);
        EXPECT_NEAR(e.A(l, m).real(), expected.real(), scale) << "A(" << l << "," << m << ")";
        EXPECT_NEAR(e.A(l, m).imag(), expected.imag(), scale) << "A(" << l << "," << m << ")";
      }
    }
    // the top-left corner element of the shear test: traction +1 along x on the
    // top (hx long), -1 along y on the left side (hy long), shared by two nodes
    fem::local_sys_unconstrained(1, 3, 3, 3, omega, size, c, kShear, e.A, e.b);
    EXPECT_EQ(e.b[fem::solid1_x(fem::Node::TopLeft) - 1], cplx(size.hx / 2));
    EXPECT_EQ(e.b[fem::solid1_x(fem::Node::TopRight) - 1], cplx(size.hx / 2));
    EXPECT_EQ(e.b[fem::solid1_y(fem::Node::TopLeft) - 1], cplx(-size.hy / 2));
    EXPECT_EQ(e.b[fem::solid1_y(fem::Node::BottomLeft) - 1], cplx(-size.hy / 2));
    EXPECT_EQ(e.b[fem::solid1_y(fem::Node::BottomRight) - 1], cplx(0.0));
  }
}

// Turning the element over its diagonal (x <-> y) with hx <-> hy: the
// energy of any field equals that of the mirrored field on the mirrored
// element, when the coefficients are those of an isotropic medium (they are).
TEST(LocalSys, ElementEnergyIsInvariantUnderSwappingXAndY) {
  const auto c = sample_coefficients();
  const fem::ElementSize a{0.3, 0.011}, b{0.011, 0.3};
  Element ea, eb;
  fem::local_sys_unconstrained(2, 2, 3, 3, 7.0, a, c, kCompMass, ea.A, ea.b);
  fem::local_sys_unconstrained(2, 2, 3, 3, 7.0, b, c, kCompMass, eb.A, eb.b);
  // node n at (x, y) goes to (y, x): 1 -> 1, 2 -> 4, 3 -> 3, 4 -> 2; x and y
  // components swap; edges L <-> B, R <-> T
  const int node_to[5] = {0, 1, 4, 3, 2};
  const int edge_to[5] = {0, 3, 4, 1, 2};
  auto mirror = [&](int l) {
    const int g = (l - 1) / 4, i = (l - 1) % 4 + 1;
    switch (g) {
      case 0: return fem::solid1_y(node_to[i]);
      case 1: return fem::solid1_x(node_to[i]);
      case 2: return fem::fluid(edge_to[i]);
      case 3: return fem::solid3_y(node_to[i]);
      default: return fem::solid3_x(node_to[i]);
    }
  };
  for (int l = 1; l <= 20; ++l)
    for (int m = 1; m <= 20; ++m) {
      const cplx x = ea.A(l, m), y = eb.A(mirror(l), mirror(m));
      EXPECT_NEAR(x.real(), y.real(), 1e-12 * (std::abs(x) + 1)) << l << "," << m;
      EXPECT_NEAR(x.imag(), y.imag(), 1e-12 * (std::abs(x) + 1)) << l << "," << m;
    }
}

// A rectangle of 2h x h holds the same energy as its two square halves for
// every field it can represent (bilinear solids, lowest-order fluid), the
// halves' unknowns interpolated from it: the middle nodes and the middle
// fluid edge take the mean of the two ends, the bottom and top fluid
// unknowns are shared.
TEST(LocalSys, RectangleEqualsItsTwoSquareHalves) {
  const auto c = sample_coefficients();
  const double h = 0.2, omega = 4.0;
  Element whole, left, right;
  fem::local_sys_unconstrained(2, 2, 3, 3, omega, fem::ElementSize{2 * h, h}, c, kCompMass, whole.A, whole.b);
  fem::local_sys_unconstrained(2, 2, 3, 3, omega, fem::ElementSize{h, h}, c, kCompMass, left.A, left.b);
  right = left;
  // a generic field on the rectangle
  cplx z[20];
  for (int l = 0; l < 20; ++l) z[l] = cplx(std::sin(1.3 * l + 0.2), std::cos(0.7 * l));
  auto half = [&](bool is_left) {
    cplx u[20];
    for (int g : {0, 1, 3, 4}) {  // nodal groups: 1 BL, 2 BR, 3 TR, 4 TL
      const cplx bl = z[4 * g], br = z[4 * g + 1], tr = z[4 * g + 2], tl = z[4 * g + 3];
      const cplx bm = 0.5 * (bl + br), tm = 0.5 * (tl + tr);
      u[4 * g] = is_left ? bl : bm;
      u[4 * g + 1] = is_left ? bm : br;
      u[4 * g + 2] = is_left ? tm : tr;
      u[4 * g + 3] = is_left ? tl : tm;
    }
    const cplx wl = z[8], wr = z[9], wm = 0.5 * (wl + wr);
    u[8] = is_left ? wl : wm;
    u[9] = is_left ? wm : wr;
    u[10] = z[10];
    u[11] = z[11];
    return std::vector<cplx>(u, u + 20);
  };
  auto energy = [](const ElementMatrix& A, const std::vector<cplx>& u) {
    cplx e = 0;
    for (int l = 1; l <= 20; ++l)
      for (int m = 1; m <= 20; ++m) e += u[static_cast<std::size_t>(l - 1)] * A(l, m) * u[static_cast<std::size_t>(m - 1)];
    return e;
  };
  const std::vector<cplx> zw(z, z + 20);
  const cplx e_whole = energy(whole.A, zw), e_halves = energy(left.A, half(true)) + energy(right.A, half(false));
  EXPECT_NEAR(std::abs(e_whole - e_halves), 0.0, 1e-12 * std::abs(e_whole));
}

TEST(LocalSys, WorkedEntriesOfAnInteriorCell) {
  // Expected values from the closed forms, evaluated in exact rational arithmetic.
  struct Case { int l, m; double re, im; };
  const Case cases[] = {
      {1, 1, 2.5833333333333335, 1.4166666666666667},   // lambda1/3 + mu1 - w2h2 p11/9 + i wh2 f11/9
      {1, 2, -5.208333333333333, 0.7083333333333334},   // -lambda1/3 - mu1/2 - w2h2 p11/18 + i wh2 f11/18
      {1, 5, 2.5, 0.0},                                 // (lambda1 + mu1)/4
      {1, 9, 1.5125, -0.625},                           // b1/2 - w2h2 p12/6 - i wh2 f12/6
      {1, 13, 1.4083333333333334, -1.4166666666666667}, // d3/3 + mu13/2 - w2h2 p13/9 - i wh2 f11/9
      {9, 9, -0.75, 4.75},                              // m - w2h2 p22/3 + i wh2 f22/3
      {11, 13, 3.0, 0.0},                               // b2/2
  };
  for (auto v : {kCompMass, ElementVariant{TestKind::Shear, true}}) {
    const Element e = element(2, 2, 3, 3, 3.0, 0.5, sample_coefficients(), v);
    for (const auto& cs : cases) {
      EXPECT_NEAR(e.A(cs.l, cs.m).real(), cs.re, 1e-14) << cs.l << "," << cs.m;
      EXPECT_NEAR(e.A(cs.l, cs.m).imag(), cs.im, 1e-14) << cs.l << "," << cs.m;
    }
  }
}

TEST(LocalSys, InteriorElementIsComplexSymmetricWithoutLoad) {
  for (auto v : {kComp, kCompMass, kShear}) {
    const Element e = element(2, 3, 3, 4, 2.0 * std::numbers::pi * 37, 0.01, sample_coefficients(), v);
    for (int l = 1; l <= 20; ++l)
      for (int m = 1; m <= 20; ++m) EXPECT_EQ(e.A(l, m), e.A(m, l)) << l << "," << m;
    for (const cplx& bl : e.b) EXPECT_EQ(bl, cplx(0.0, 0.0));
  }
}

// A rigid translation of both solids together (fluid at rest) strains nothing
// and moves nothing relative to anything: K and R store no energy for it.
// Without friction, a translation of solid 1 alone stores none either, so the
// rows of the U1x-U1x block sum to zero.
TEST(LocalSys, RigidTranslationsStoreNoEnergy) {
  auto c = sample_coefficients();
  for (int dir = 0; dir < 2; ++dir) {
    const Element e = element(2, 2, 3, 3, 5.0, 0.2, c, kComp);  // no mass; friction kept
    for (int l = 1; l <= 20; ++l) {
      cplx s = 0;
      for (int i = 1; i <= 4; ++i) s += e.A(l, 4 * dir + i) + e.A(l, 12 + 4 * dir + i);
      EXPECT_NEAR(std::abs(s), 0.0, 1e-12) << "row " << l << " direction " << dir;
    }
  }
  c.f11 = c.f12 = c.f22 = 0;
  const Element e = element(2, 2, 3, 3, 5.0, 0.2, c, kCompMass);
  c.p11 = c.p12 = c.p13 = c.p22 = c.p23 = c.p33 = 0;
  const Element k_only = element(2, 2, 3, 3, 5.0, 0.2, c, kCompMass);
  for (int l = 1; l <= 20; ++l)
    for (int m = 1; m <= 20; ++m) EXPECT_EQ(k_only.A(l, m).imag(), 0.0);
  for (int l = 1; l <= 4; ++l) {
    double s = 0;
    for (int m = 1; m <= 4; ++m) s += k_only.A(l, m).real();
    EXPECT_NEAR(s, 0.0, 1e-14) << "row " << l;
  }
  // with mass the same sum is -omega^2 h^2 p11 times the row sum of Mn (1/4)
  for (int l = 1; l <= 4; ++l) {
    cplx s = 0;
    for (int m = 1; m <= 4; ++m) s += e.A(l, m);
    EXPECT_NEAR(s.real(), -25.0 * 0.04 * 11 / 4, 1e-13);
  }
}

// Rows whose off-diagonal entries are all zero (with generic coefficients this
// happens only for fixed rows).
std::set<int> fixed_rows(const ElementMatrix& A) {
  std::set<int> out;
  for (int l = 1; l <= 20; ++l) {
    bool only_diag = true;
    for (int m = 1; m <= 20; ++m)
      if (m != l && A(l, m) != cplx(0.0, 0.0)) only_diag = false;
    if (only_diag) out.insert(l);
  }
  return out;
}

TEST(LocalSys, BoundaryRowsAndLoadOfEachTest) {
  const double h = 0.25, hh = h / 2;
  struct Case {
    const char* name;
    TestKind test;
    int j, k, nx, ny;
    std::set<int> fixed;
    std::vector<std::pair<int, double>> load;  // non-zero entries of b
  };
  const std::vector<Case> cases = {
      {"comp interior", TestKind::Compressibility, 2, 2, 3, 3, {}, {}},
      {"comp top interior", TestKind::Compressibility, 2, 3, 3, 3, {12}, {{7, -hh}, {8, -hh}}},
      {"comp top-left", TestKind::Compressibility, 1, 3, 3, 3, {1, 4, 9, 12, 13, 16}, {{7, -hh}, {8, -hh}}},
      {"comp top-right", TestKind::Compressibility, 3, 3, 3, 3, {2, 3, 10, 12, 14, 15}, {{7, -hh}, {8, -hh}}},
      {"comp bottom-left", TestKind::Compressibility, 1, 1, 3, 3, {1, 4, 5, 6, 9, 11, 13, 16, 17, 18}, {}},
      {"comp right", TestKind::Compressibility, 3, 2, 3, 3, {2, 3, 10, 14, 15}, {}},
      {"comp 1x1", TestKind::Compressibility, 1, 1, 1, 1,
       {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, {{7, -hh}, {8, -hh}}},
      {"shear interior", TestKind::Shear, 2, 2, 3, 3, {}, {}},
      {"shear bottom", TestKind::Shear, 2, 1, 3, 3, {1, 2, 5, 6, 11, 13, 14, 17, 18}, {}},
      {"shear left", TestKind::Shear, 1, 2, 3, 3, {9}, {{5, -hh}, {8, -hh}}},
      {"shear right", TestKind::Shear, 3, 2, 3, 3, {10}, {{6, hh}, {7, hh}}},
      {"shear top", TestKind::Shear, 2, 3, 3, 3, {12}, {{3, hh}, {4, hh}}},
      {"shear top-left", TestKind::Shear, 1, 3, 3, 3, {9, 12}, {{3, hh}, {4, hh}, {5, -hh}, {8, -hh}}},
      {"shear bottom-left", TestKind::Shear, 1, 1, 3, 3, {1, 2, 5, 6, 9, 11, 13, 14, 17, 18}, {{8, -hh}}},
      {"shear bottom-right", TestKind::Shear, 3, 1, 3, 3, {1, 2, 5, 6, 10, 11, 13, 14, 17, 18}, {{7, hh}}},
      {"shear 1x1", TestKind::Shear, 1, 1, 1, 1, {1, 2, 5, 6, 9, 10, 11, 12, 13, 14, 17, 18},
       {{3, hh}, {4, hh}, {7, hh}, {8, -hh}}},
  };
  for (const auto& cs : cases) {
    for (bool inertia : {false, true}) {
      const Element e = element(cs.j, cs.k, cs.nx, cs.ny, 7.0, h, sample_coefficients(), {cs.test, inertia});
      EXPECT_EQ(fixed_rows(e.A), cs.fixed) << cs.name;
      ElementLoad expected{};
      for (auto [l, v] : cs.load) expected[static_cast<std::size_t>(l - 1)] = v;
      for (int l = 1; l <= 20; ++l)
        EXPECT_EQ(e.b[static_cast<std::size_t>(l - 1)], expected[static_cast<std::size_t>(l - 1)])
            << cs.name << " b(" << l << ")";
    }
  }
}

// A fixed row keeps its diagonal without the mass part; its column is zero
// below the diagonal (mirrored from the zeroed row) and unchanged above it.
TEST(LocalSys, FixedRowKeepsStiffnessAndFrictionDiagonal) {
  const auto c = sample_coefficients();
  const double omega = 3, h = 0.5;
  const Element left = element(1, 2, 3, 3, omega, h, c, kCompMass);  // rows 1, 4, 9, 13, 16 fixed
  const Element inner = element(2, 2, 3, 3, omega, h, c, kCompMass);
  EXPECT_NEAR(left.A(1, 1).real(), 5.333333333333333, 1e-14);  // lambda1/3 + mu1
  EXPECT_NEAR(left.A(1, 1).imag(), 1.4166666666666667, 1e-14);  // omega h^2 f11/9
  for (int l : {1, 4, 9, 13, 16}) {
    for (int m = 1; m <= 20; ++m) {
      if (m == l) continue;
      EXPECT_EQ(left.A(l, m), cplx(0.0, 0.0)) << l << "," << m;
      const bool m_fixed = m == 1 || m == 4 || m == 9 || m == 13 || m == 16;
      if (m > l || m_fixed) {
        EXPECT_EQ(left.A(m, l), cplx(0.0, 0.0)) << m << "," << l;
      } else {
        EXPECT_EQ(left.A(m, l), inner.A(m, l)) << m << "," << l;
      }
    }
  }
  // free rows of the boundary cell are the interior rows wherever no fixed unknown intervenes
  EXPECT_EQ(left.A(2, 3), inner.A(2, 3));
  EXPECT_EQ(left.A(20, 20), inner.A(20, 20));
}

TEST(LocalSys, InertiaOffEqualsInertiaWithZeroMassCoefficients) {
  auto c = sample_coefficients();
  const Element without = element(1, 3, 3, 3, 11.0, 0.3, c, kComp);
  c.p11 = c.p12 = c.p13 = c.p22 = c.p23 = c.p33 = 0;
  const Element zero_mass = element(1, 3, 3, 3, 11.0, 0.3, c, kCompMass);
  EXPECT_EQ(without.A.a, zero_mass.A.a);
  EXPECT_EQ(without.b, zero_mass.b);
}

// Row 11 (bottom edge of the fluid) against the solid-3 x-displacements.
TEST(LocalSys, FluidSolid3CouplingHasTheDivergencePattern) {
  const auto c = sample_coefficients();
  const double expected[4] = {c.b2 / 2, -c.b2 / 2, -c.b2 / 2, c.b2 / 2};
  for (int j = 1; j <= 3; ++j) {
    for (int k = 2; k <= 3; ++k) {  // row 11 free (not on the bottom)
      const Element e = element(j, k, 3, 3, 4.0, 0.1, c, kCompMass);
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e.A(11, 13 + i), cplx(expected[i], 0.0)) << j << "," << k;
        const bool col_fixed = (j == 1 && (i == 0 || i == 3)) || (j == 3 && (i == 1 || i == 2));
        EXPECT_EQ(e.A(13 + i, 11), col_fixed ? cplx(0.0, 0.0) : cplx(expected[i], 0.0)) << j << "," << k;
      }
    }
  }
}

}  // namespace

// The element before boundary treatment: symmetric in every row, equal to the
// built-in one wherever both unknowns are free, with the tractions on every
// loaded unknown; the built-in one differs exactly at the unknowns the
// boundary-condition table holds at zero.
TEST(LocalSys, UnconstrainedElementAndTheBoundaryTable) {
  const double omega = 2 * std::numbers::pi * 30, h = 0.01;
  for (const ElementVariant v : {kComp, kCompMass, kShear}) {
    for (const auto& [j, k] : {std::pair{1, 1}, std::pair{3, 1}, std::pair{1, 4}, std::pair{5, 4}, std::pair{3, 2}}) {
      SCOPED_TRACE(testing::Message() << "cell " << j << "," << k << (v.test == TestKind::Shear ? " shear" : ""));
      const Element built = element(j, k, 5, 4, omega, h, sample_coefficients(), v);
      ElementMatrix A;
      ElementLoad b;
      fem::local_sys_unconstrained(j, k, 5, 4, omega, h, sample_coefficients(), v, A, b);
      const Element interior = element(3, 2, 5, 4, omega, h, sample_coefficients(), v);
      const std::array<bool, 20> fixed = fem::boundary_flags(j, k, 5, 4, v.test);
      for (int l = 1; l <= 20; ++l) {
        const bool fl = fixed[static_cast<std::size_t>(l - 1)];
        for (int m = 1; m <= 20; ++m) {
          EXPECT_EQ(A(l, m), A(m, l));
          EXPECT_EQ(A(l, m), interior.A(l, m));  // the matrix does not depend on the cell's place
          if (!fl && !fixed[static_cast<std::size_t>(m - 1)]) {
            EXPECT_EQ(built.A(l, m), A(l, m)) << l << "," << m;
          }
        }
        if (fl) {
          EXPECT_EQ(built.b[static_cast<std::size_t>(l - 1)], cplx(0.0, 0.0));
        } else {
          EXPECT_EQ(built.b[static_cast<std::size_t>(l - 1)], b[static_cast<std::size_t>(l - 1)]) << l;
        }
      }
    }
  }
  // the interior cell holds nothing at zero; the corner of the shear test's
  // clamped base holds the nine unknowns of its base
  for (const bool f : fem::boundary_flags(3, 2, 5, 4, TestKind::Compressibility)) EXPECT_FALSE(f);
  int held = 0;
  for (const bool f : fem::boundary_flags(1, 1, 5, 4, TestKind::Shear)) held += f;
  EXPECT_EQ(held, 10);  // base: 8 solid components and the bottom edge; the left edge's fluid
}

// The unconstrained element has no boundary treatment: on a corner cell of a
// 1 x 1 grid (every edge on the boundary) it is still the full integral of the
// stiffness and friction forms, without mass, and symmetric.
TEST(LocalSysUnconstrained, IsTheFullIntegralWithoutMassOnABoundaryCell) {
  const auto c = sample_coefficients();
  const double omega = 3, h = 0.5;
  ElementMatrix A;
  ElementLoad b;
  A.a.fill(cplx(1e300, 1e300));
  fem::local_sys_unconstrained(1, 1, 1, 1, omega, h, c, kComp, A, b);
  fem::ElementTables t;
  fem::element_tables(c, t);
  for (int l = 1; l <= 20; ++l) {
    for (int m = 1; m <= 20; ++m) {
      double K, M, R;
      quadrature_entry(l, m, h, h, c, K, M, R);
      EXPECT_NEAR(A(l, m).real(), K, 1e-12) << l << "," << m;
      EXPECT_NEAR(A(l, m).imag(), omega * R, 1e-12) << l << "," << m;
      EXPECT_NEAR(t.K(l, m), K, 1e-12) << l << "," << m;
      EXPECT_NEAR(t.R(l, m) * h * h, R, 1e-12) << l << "," << m;
      EXPECT_EQ(A(l, m), A(m, l));
    }
  }
  // and it equals the interior element of the test without inertia
  const Element e = element(2, 2, 3, 3, omega, h, c, kComp);
  for (int l = 1; l <= 20; ++l)
    for (int m = 1; m <= 20; ++m) EXPECT_EQ(A(l, m), e.A(l, m)) << l << "," << m;
}

