// Plane-wave velocities and attenuations of a cell, checked against an
// independent solution of the generalised eigenproblem det(A - s^2 E) = 0
// (Cholesky reduction and Jacobi rotations for the lossless cell; a root test
// of the complex determinant for the lossy cell), the high-frequency limit,
// the layout of the trace and the velocity checks.
#include "planewave/plane_waves.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/stop.hpp"
#include "helpers/text_lines.hpp"

using testing_support::lines_of;

namespace {

using planewave::cplx;
using planewave::PlaneWaveTrace;

constexpr PlaneWaveTrace kComptestLayout{false};
constexpr PlaneWaveTrace kSheartestLayout{true};

// The eighteen coefficients of one cell: a stiff solid 1 frame, water, and a
// softer solid 3 (Pa, kg/m^3, kg/(m^3 s)).
struct Cell {
  double xlamce1 = 8e9, xlamce3 = 3e9, xne1 = 12e9, xne3 = 2e9, xne13 = 1e9;
  double b1e = 2e9, b2e = 0.5e9, xme = 4e9, d3e = 0.5e9;
  double p11 = 2000, p12 = -50, p13 = -30, p22 = 3000, p23 = -40, p33 = 600;
  double b11 = 0, b12 = 0, b22 = 0;
};

Cell lossy_cell() {
  Cell c;
  c.b11 = 1e5;
  c.b12 = 5e4;
  c.b22 = 1e6;
  return c;
}

struct Grid {
  Grid(int nx_, int ny_, const Cell& c) : nx(nx_), ny(ny_), el(nx_, ny_), in(nx_, ny_) {
    for (int k = 1; k <= ny; ++k)
      for (int j = 1; j <= nx; ++j) set(j, k, c);
  }
  void set(int j, int k, const Cell& c) {
    el.xlamce1_m(j, k) = c.xlamce1;
    el.xlamce3_m(j, k) = c.xlamce3;
    el.xne1_m(j, k) = c.xne1;
    el.xne3_m(j, k) = c.xne3;
    el.xne13_m(j, k) = c.xne13;
    el.b1e_m(j, k) = c.b1e;
    el.b2e_m(j, k) = c.b2e;
    el.xme_m(j, k) = c.xme;
    el.d3e_m(j, k) = c.d3e;
    in.p11_e(j, k) = c.p11;
    in.p12_e(j, k) = c.p12;
    in.p13_e(j, k) = c.p13;
    in.p22_e(j, k) = c.p22;
    in.p23_e(j, k) = c.p23;
    in.p33_e(j, k) = c.p33;
    in.b11(j, k) = c.b11;
    in.b12(j, k) = c.b12;
    in.b22(j, k) = c.b22;
  }
  int nx, ny;
  rockphysics::ElasticCoefficients el;
  rockphysics::InertialCoefficients in;
};

// Runs plane_wave_velocities; returns the trace and the stop code (0 when it returns).
struct Outcome {
  std::string trace;
  int stop = 0;
};

Outcome run(const Grid& g, double omega, const PlaneWaveTrace& layout) {
  std::ostringstream out;
  Outcome o;
  try {
    planewave::plane_wave_velocities(g.nx, g.ny, omega, g.in, g.el, layout, out);
  } catch (const support::Stop& s) {
    o.stop = s.code;
  }
  o.trace = out.str();
  return o;
}

// The number printed right after the first occurrence of `label`.
double value_after(const std::string& trace, std::string_view label) {
  const auto pos = trace.find(label);
  if (pos == std::string::npos) {
    ADD_FAILURE() << "label '" << label << "' not in trace:\n" << trace;
    return std::nan("");
  }
  const char* begin = trace.c_str() + pos + label.size();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  if (end == begin) ADD_FAILURE() << "no number after '" << label << "'";
  return v;
}


// ---- independent generalised eigen-solution (real symmetric) --------------

using RealMatrix = std::vector<std::vector<double>>;

// Eigenvalues lambda of det(A - lambda E) = 0 for symmetric A and positive
// definite E: C = L^-1 A L^-T with E = L L^T, then cyclic Jacobi rotations.
std::vector<double> generalised_eigenvalues(const RealMatrix& e, const RealMatrix& a) {
  const std::size_t n = e.size();
  RealMatrix l(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j <= i; ++j) {
      double sum = e[i][j];
      for (std::size_t m = 0; m < j; ++m) sum -= l[i][m] * l[j][m];
      l[i][j] = (i == j) ? std::sqrt(sum) : sum / l[j][j];
    }
  }
  auto forward = [&](const std::vector<double>& b) {  // L^-1 b
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
      double sum = b[i];
      for (std::size_t m = 0; m < i; ++m) sum -= l[i][m] * x[m];
      x[i] = sum / l[i][i];
    }
    return x;
  };
  RealMatrix y(n);  // rows of (L^-1 A)^T = columns of L^-1 A; A symmetric
  for (std::size_t c = 0; c < n; ++c) {
    std::vector<double> col(n);
    for (std::size_t i = 0; i < n; ++i) col[i] = a[i][c];
    y[c] = forward(col);
  }
  RealMatrix cm(n, std::vector<double>(n));
  for (std::size_t c = 0; c < n; ++c) {  // column c of L^-1 (L^-1 A)^T
    std::vector<double> col(n);
    for (std::size_t i = 0; i < n; ++i) col[i] = y[i][c];
    const auto x = forward(col);
    for (std::size_t i = 0; i < n; ++i) cm[i][c] = x[i];
  }
  for (int sweep = 0; sweep < 50; ++sweep) {
    double off = 0.0, diag = 0.0;
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t q = 0; q < n; ++q) (p == q ? diag : off) += cm[p][q] * cm[p][q];
    if (off <= 1e-32 * diag) break;
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t q = p + 1; q < n; ++q) {
        if (cm[p][q] == 0.0) continue;
        const double theta = 0.5 * std::atan2(2.0 * cm[p][q], cm[q][q] - cm[p][p]);
        const double c = std::cos(theta), s = std::sin(theta);
        for (std::size_t k = 0; k < n; ++k) {  // columns p, q
          const double kp = cm[k][p], kq = cm[k][q];
          cm[k][p] = c * kp - s * kq;
          cm[k][q] = s * kp + c * kq;
        }
        for (std::size_t k = 0; k < n; ++k) {  // rows p, q
          const double pk = cm[p][k], qk = cm[q][k];
          cm[p][k] = c * pk - s * qk;
          cm[q][k] = s * pk + c * qk;
        }
      }
    }
  }
  std::vector<double> lambda(n);
  for (std::size_t i = 0; i < n; ++i) lambda[i] = cm[i][i];
  std::sort(lambda.begin(), lambda.end());
  return lambda;
}

// Compressional stiffness over (solid 1, fluid, solid 3) along the propagation.
RealMatrix compressional_stiffness(const Cell& c) {
  return {{c.xlamce1 + 2 * c.xne1, c.b1e, c.xne13 + c.d3e},
          {c.b1e, c.xme, c.b2e},
          {c.xne13 + c.d3e, c.b2e, c.xlamce3 + 2 * c.xne3}};
}

// Complex densities r11..r33 with the friction matrix [[b11, -b12, -b11],
// [-b12, b22, b12], [-b11, b12, b11]] entering as -i/omega times it.
std::vector<std::vector<cplx>> densities(const Cell& c, double omega) {
  const cplx i_w(0.0, 1.0 / omega);
  return {{c.p11 - i_w * c.b11, c.p12 + i_w * c.b12, c.p13 + i_w * c.b11},
          {c.p12 + i_w * c.b12, c.p22 - i_w * c.b22, c.p23 - i_w * c.b12},
          {c.p13 + i_w * c.b11, c.p23 - i_w * c.b12, c.p33 - i_w * c.b11}};
}

// Transverse block: the fluid drops out, leaving the Schur complement of r22.
std::vector<std::vector<cplx>> shear_densities(const Cell& c, double omega) {
  const auto r = densities(c, omega);
  const cplx s11 = r[0][0] - r[0][1] * r[0][1] / r[1][1];
  const cplx s12 = r[0][2] - r[0][1] * r[1][2] / r[1][1];
  const cplx s22 = r[2][2] - r[1][2] * r[1][2] / r[1][1];
  return {{s11, s12}, {s12, s22}};
}

RealMatrix shear_stiffness(const Cell& c) { return {{c.xne1, 0.5 * c.xne13}, {0.5 * c.xne13, c.xne3}}; }

RealMatrix real_part(const std::vector<std::vector<cplx>>& m) {
  RealMatrix r(m.size(), std::vector<double>(m.size()));
  for (std::size_t i = 0; i < m.size(); ++i)
    for (std::size_t j = 0; j < m.size(); ++j) r[i][j] = m[i][j].real();
  return r;
}

std::vector<double> velocities_from(const std::vector<double>& lambda) {
  std::vector<double> v;
  for (double l : lambda) v.push_back(1.0 / std::sqrt(l));
  std::sort(v.begin(), v.end());
  return v;
}

// ---- lossless cell ---------------------------------------------------------

// Without friction the squared slownesses are the real, positive generalised
// eigenvalues of (A, E); the waves carry no attenuation. Both layouts.
TEST(PlaneWaveVelocities, FrictionlessCellMatchesIndependentEigenSolution) {
  const Cell cell;
  const double omega = 2.0 * std::numbers::pi * 100.0;
  const auto want_p = velocities_from(generalised_eigenvalues(compressional_stiffness(cell), real_part(densities(cell, omega))));
  const auto want_s = velocities_from(generalised_eigenvalues(shear_stiffness(cell), real_part(shear_densities(cell, omega))));

  struct Layout {
    PlaneWaveTrace trace;
    const char* vp[3];
    const char* atp[3];
    const char* vs[2];
    const char* ats[2];
  };
  const Layout layouts[] = {
      {kComptestLayout, {"vp1 = ", "vp2 = ", "vp3 = "}, {" atp1 = ", " atp2 = ", " atp3 = "},
       {"vs1 = ", "vs2 = "}, {" ats1 = ", " ats2 = "}},
      {kSheartestLayout, {"vp1 =", "vp2 =", "vp3 ="}, {" atp1=", " atp2=", " atp3="},
       {"vs1 =", "vs2 ="}, {" ats1 =", " ats2 ="}},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.trace.quality_factor_lines ? "sheartest layout" : "comptest layout");
    const Outcome o = run(Grid(1, 1, cell), omega, layout.trace);
    ASSERT_EQ(o.stop, 0) << o.trace;
    std::vector<double> vp, vs;
    for (int n = 0; n < 3; ++n) {
      vp.push_back(value_after(o.trace, layout.vp[n]));
      EXPECT_LT(value_after(o.trace, layout.atp[n]), 1e-9);
    }
    for (int n = 0; n < 2; ++n) {
      vs.push_back(value_after(o.trace, layout.vs[n]));
      EXPECT_LT(value_after(o.trace, layout.ats[n]), 1e-9);
    }
    std::sort(vp.begin(), vp.end());
    std::sort(vs.begin(), vs.end());
    for (std::size_t n = 0; n < 3; ++n) EXPECT_NEAR(vp[n], want_p[n], 1e-9 * want_p[n]) << "compressional " << n;
    for (std::size_t n = 0; n < 2; ++n) EXPECT_NEAR(vs[n], want_s[n], 1e-9 * want_s[n]) << "shear " << n;
    if (layout.trace.quality_factor_lines) {
      for (const char* q : {"coef_q1=", "coef_q2=", "coef_q3=", "coef_qs1=", "coef_qs2="})
        EXPECT_LT(std::abs(value_after(o.trace, q)), 1e-9) << q;
    }
  }
}

// ---- lossy cell ------------------------------------------------------------

cplx det3(const std::vector<std::vector<cplx>>& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}
cplx det2(const std::vector<std::vector<cplx>>& m) { return m[0][0] * m[1][1] - m[0][1] * m[1][0]; }

// Relative Newton step |f(l) / f'(l)| / |l| of f(l) = det(A - l E): small when
// l is a root. f' by a central difference.
double newton_step(const std::vector<std::vector<cplx>>& a, const RealMatrix& e, cplx l) {
  auto f = [&](cplx x) {
    auto m = a;
    for (std::size_t i = 0; i < m.size(); ++i)
      for (std::size_t j = 0; j < m.size(); ++j) m[i][j] -= x * e[i][j];
    return m.size() == 3 ? det3(m) : det2(m);
  };
  const cplx h = 1e-6 * l;
  const cplx df = (f(l + h) - f(l - h)) / (2.0 * h);
  return std::abs(f(l) / df) / std::abs(l);
}

// With friction, each printed wave (velocity v, signed 1000/Q) rebuilds the
// complex slowness s = (1 + i coef_q/1000) / v, whose square must be a root of
// det(A(omega) - s^2 E). The unsigned attenuation agrees with 1000/Q.
TEST(PlaneWaveVelocities, LossyCellSlownessesAreRootsOfTheDispersionRelation) {
  const Cell cell = lossy_cell();
  const double omega = 2.0 * std::numbers::pi * 50.0;  // near the friction relaxation: strong losses
  const Outcome o = run(Grid(1, 1, cell), omega, kSheartestLayout);
  ASSERT_EQ(o.stop, 0) << o.trace;

  struct Wave {
    const char* v;
    const char* at;
    const char* q;
    bool shear;
  };
  const Wave waves[] = {{"vp1 =", " atp1=", "coef_q1=", false}, {"vp2 =", " atp2=", "coef_q2=", false},
                        {"vp3 =", " atp3=", "coef_q3=", false}, {"vs1 =", " ats1 =", "coef_qs1=", true},
                        {"vs2 =", " ats2 =", "coef_qs2=", true}};
  for (const Wave& w : waves) {
    SCOPED_TRACE(w.v);
    const double v = value_after(o.trace, w.v);
    const double q = value_after(o.trace, w.q);
    EXPECT_GT(v, 0.0);
    EXPECT_GT(std::abs(q), 1.0) << "expected a clearly lossy wave";
    EXPECT_NEAR(value_after(o.trace, w.at), std::abs(q) / 1000.0 * 54.57505014459279, 1e-12 * std::abs(q));
    const cplx s = cplx(1.0, q / 1000.0) / v;
    const double step = w.shear ? newton_step(shear_densities(cell, omega), shear_stiffness(cell), s * s)
                                : newton_step(densities(cell, omega), compressional_stiffness(cell), s * s);
    EXPECT_LT(step, 1e-9);
  }
}

// Friction enters only as b/omega: above the relaxation frequency every wave's
// attenuation falls as omega rises, towards zero. Waves are matched across
// frequencies by speed rank (the eigenvalue order is not sorted).
TEST(PlaneWaveVelocities, RaisingOmegaLowersTheAttenuation) {
  const Grid grid(1, 1, lossy_cell());
  struct Ranked {
    std::vector<std::pair<double, double>> p, s;  // (velocity, attenuation), by velocity
  };
  auto ranked = [&](double omega) {
    const Outcome o = run(grid, omega, kComptestLayout);
    EXPECT_EQ(o.stop, 0);
    Ranked r;
    r.p = {{value_after(o.trace, "vp1 = "), value_after(o.trace, " atp1 = ")},
           {value_after(o.trace, "vp2 = "), value_after(o.trace, " atp2 = ")},
           {value_after(o.trace, "vp3 = "), value_after(o.trace, " atp3 = ")}};
    r.s = {{value_after(o.trace, "vs1 = "), value_after(o.trace, " ats1 = ")},
           {value_after(o.trace, "vs2 = "), value_after(o.trace, " ats2 = ")}};
    std::sort(r.p.begin(), r.p.end());
    std::sort(r.s.begin(), r.s.end());
    return r;
  };
  const double omegas[] = {1e4, 1e5, 1e6, 1e7};
  std::vector<Ranked> rs;
  for (double w : omegas) rs.push_back(ranked(w));
  for (std::size_t f = 1; f < rs.size(); ++f) {
    SCOPED_TRACE(omegas[f]);
    for (std::size_t n = 0; n < 3; ++n) EXPECT_LT(rs[f].p[n].second, rs[f - 1].p[n].second) << "compressional " << n;
    for (std::size_t n = 0; n < 2; ++n) EXPECT_LT(rs[f].s[n].second, rs[f - 1].s[n].second) << "shear " << n;
  }
  for (std::size_t n = 0; n < 3; ++n) EXPECT_LT(rs.back().p[n].second, 1e-2 * rs.front().p[n].second);
  for (std::size_t n = 0; n < 2; ++n) EXPECT_LT(rs.back().s[n].second, 1e-2 * rs.front().s[n].second);
}

// The waves are reported in the order of the eigenvalues as eigenvalues_3x3 returns
// them for the rows and columns 1, 3, 4 of E^-1 A (here built with an
// adjugate inverse), not sorted by speed.
TEST(PlaneWaveVelocities, CompressionalWavesFollowTheEigenvalueOrder) {
  const Cell cell = lossy_cell();
  const double omega = 2.0 * std::numbers::pi * 50.0;
  const RealMatrix e = compressional_stiffness(cell);
  const auto a = densities(cell, omega);
  auto cof = [&](std::size_t i, std::size_t j) {  // cofactor (i, j) of e
    const std::size_t r0 = (i + 1) % 3, r1 = (i + 2) % 3, c0 = (j + 1) % 3, c1 = (j + 2) % 3;
    return e[r0][c0] * e[r1][c1] - e[r0][c1] * e[r1][c0];
  };
  const double det = e[0][0] * cof(0, 0) + e[0][1] * cof(0, 1) + e[0][2] * cof(0, 2);
  cplx s[9];  // column-major E^-1 A
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t r = 0; r < 3; ++r) {
      cplx sum = 0.0;
      for (std::size_t m = 0; m < 3; ++m) sum += cof(m, r) / det * a[m][c];
      s[c * 3 + r] = sum;
    }
  cplx lambda[3];
  planewave::eigenvalues_3x3(s, lambda);

  const Outcome o = run(Grid(1, 1, cell), omega, kComptestLayout);
  ASSERT_EQ(o.stop, 0);
  const double vp[3] = {value_after(o.trace, "vp1 = "), value_after(o.trace, "vp2 = "), value_after(o.trace, "vp3 = ")};
  for (int n = 0; n < 3; ++n) {
    const double want = 1.0 / std::sqrt(lambda[n]).real();
    EXPECT_NEAR(vp[n], want, 1e-9 * want) << "vp" << n + 1;
  }
  EXPECT_FALSE(vp[0] <= vp[1] && vp[1] <= vp[2]) << "this cell should not list its waves by speed";
}

// ---- trace -----------------------------------------------------------------

// The trace of cell (1,1), line by line: fixed texts exactly, value lines by
// their leading labels; one empty line closes the call.
TEST(PlaneWaveVelocities, TraceLayoutOfBothPrograms) {
  struct Line {
    std::string text;
    bool exact;
  };
  const std::string stars = " ********************************************";
  auto expected = [&](const PlaneWaveTrace& layout) {
    const bool q = layout.quality_factor_lines;
    return std::vector<Line>{
        {stars, true}, {"", true}, {"  ANGULAR FREQUENCY :  ", false}, {"", true}, {stars, true}, {"", true},
        {" Compressional wave speeds using eigenvalues", true},
        {"   of matrix S = E^{-1} A associated with   ", true},
        {"  rows and  col. 1,3 y 4  of S,  respec.", true}, {"", true},
        {q ? " vp1 =" : " vp1 = ", false}, {"", true},
        {q ? " vp2 =" : " vp2 = ", false}, {"", true},
        {q ? " vp3 =" : " vp3 = ", false}, {"", true},
        {"", true},
        {"  Shear  wave speeds and att. using eigenvalues", true},
        {"   of matrix S = E^{-1} A col. associated with ", true},
        {"  rows and  cols. 2 and 5 of  S,  respec.", true}, {"", true},
        {q ? " vs1 =" : " vs1 = ", false}, {"", true},
        {q ? " vs2 =" : " vs2 = ", false}, {"", true},
        {"", true}};
  };
  for (const PlaneWaveTrace& layout : {kComptestLayout, kSheartestLayout}) {
    SCOPED_TRACE(layout.quality_factor_lines ? "sheartest layout" : "comptest layout");
    const Outcome o = run(Grid(1, 1, lossy_cell()), 1234.5, layout);
    ASSERT_EQ(o.stop, 0);
    const auto lines = lines_of(o.trace);
    const auto want = expected(layout);
    ASSERT_EQ(lines.size(), want.size()) << o.trace;
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (want[i].exact)
        EXPECT_EQ(lines[i], want[i].text) << "line " << i;
      else
        EXPECT_EQ(lines[i].rfind(want[i].text, 0), 0u) << "line " << i << ": " << lines[i];
    }
    // omega is printed as passed, under a label that says hertz
    EXPECT_DOUBLE_EQ(value_after(o.trace, "ANGULAR FREQUENCY :  "), 1234.5);
    EXPECT_NE(lines[2].find(" (HZ)"), std::string::npos);
    const char* unit_line = layout.quality_factor_lines ? "m/s atp1=" : " m/s atp1 = ";
    EXPECT_NE(lines[10].find(unit_line), std::string::npos) << lines[10];
    if (layout.quality_factor_lines) {
      EXPECT_NE(lines[10].find("coef_q1="), std::string::npos);
      EXPECT_NE(lines[21].find(" ats1 ="), std::string::npos);
      EXPECT_NE(lines[21].find("coef_qs1="), std::string::npos);
    } else {
      EXPECT_EQ(lines[10].find("coef_q"), std::string::npos);
      EXPECT_NE(lines[21].find(" ats1 = "), std::string::npos);
    }
  }
}

// Only cell (1,1) is printed: a larger grid whose other cells differ prints
// the same trace as the first cell alone.
TEST(PlaneWaveVelocities, OnlyTheFirstCellIsPrinted) {
  Grid big(3, 2, Cell{});
  big.set(2, 1, lossy_cell());
  Cell other;
  other.xne1 = 20e9;
  other.p22 = 1500;
  big.set(3, 2, other);
  const Outcome one = run(Grid(1, 1, Cell{}), 300.0, kComptestLayout);
  const Outcome all = run(big, 300.0, kComptestLayout);
  EXPECT_EQ(all.stop, 0);
  EXPECT_EQ(all.trace, one.trace);
}

// A cell whose solid 1 has no stiffness at all has a singular E: its
// velocities are not numbers, and the run stops there like on a negative
// velocity, with the first wave's code and message, after the trace of a
// healthy cell (1,1).
TEST(PlaneWaveVelocities, SingularCellStopsTheRun) {
  Grid g(3, 2, Cell{});
  Cell singular;
  singular.xlamce1 = singular.xne1 = singular.xne13 = singular.b1e = singular.d3e = 0.0;
  g.set(1, 2, singular);
  const Outcome healthy = run(Grid(1, 1, Cell{}), 300.0, kComptestLayout);
  const Outcome o = run(g, 300.0, kComptestLayout);
  EXPECT_EQ(o.stop, 2000);
  const auto lines = lines_of(o.trace);
  const auto healthy_lines = lines_of(healthy.trace);
  ASSERT_EQ(lines.size(), healthy_lines.size()) << o.trace;
  EXPECT_TRUE(std::equal(healthy_lines.begin(), healthy_lines.end() - 1, lines.begin()));
  EXPECT_EQ(lines.back().rfind("  error, vp1 is negative, vp1 = ", 0), 0u) << lines.back();
  EXPECT_TRUE(std::isnan(value_after(lines.back(), "vp1 = "))) << lines.back();
}

// Cells equal to the one checked before them are not computed again: a
// cell that differs from a run of equal cells in any one of its eighteen
// coefficients (here made not a number) is still checked and stops the run.
TEST(PlaneWaveVelocities, ACellDifferingInAnyCoefficientIsChecked) {
  const std::pair<const char*, double Cell::*> fields[] = {
      {"xlamce1", &Cell::xlamce1}, {"xlamce3", &Cell::xlamce3}, {"xne1", &Cell::xne1}, {"xne3", &Cell::xne3},
      {"xne13", &Cell::xne13},     {"b1e", &Cell::b1e},         {"b2e", &Cell::b2e},   {"xme", &Cell::xme},
      {"d3e", &Cell::d3e},         {"p11", &Cell::p11},         {"p12", &Cell::p12},   {"p13", &Cell::p13},
      {"p22", &Cell::p22},         {"p23", &Cell::p23},         {"p33", &Cell::p33},   {"b11", &Cell::b11},
      {"b12", &Cell::b12},         {"b22", &Cell::b22}};
  for (const auto& [name, field] : fields) {
    SCOPED_TRACE(name);
    Grid g(4, 3, lossy_cell());
    Cell odd = lossy_cell();
    odd.*field = std::numeric_limits<double>::quiet_NaN();
    g.set(3, 3, odd);
    const Outcome o = run(g, 300.0, kComptestLayout);
    EXPECT_GE(o.stop, 2000);
    EXPECT_LE(o.stop, 2004);
  }
}

// ---- velocity checks -------------------------------------------------------

// The printing-and-checking step of one cell, with slownesses chosen to give
// a velocity that is not a finite positive number in one or more waves: the
// first failing wave in the order vp1, vp2, vp3, vs1, vs2 decides the message
// and the stop code. A negative velocity (-2 m/s), a zero one (the slowness
// has overflowed), an infinite one (a slowness with zero real part) and one
// that is not a number all stop the same way.
TEST(PlaneWaveVelocities, EachVelocityThatIsNotFinitePositiveStopsWithItsCode) {
  const cplx good(1e-3, 1e-5);
  const double inf = INFINITY;
  const double nan = std::nan("");
  const cplx negative(-0.5, 0.0);
  struct Case {
    std::vector<int> failing;  // 0..4 = vp1, vp2, vp3, vs1, vs2
    cplx slowness;
    int code;
    std::string message;
    double velocity;           // NaN: the message shows a value that is not a number
  };
  const Case cases[] = {
      {{0}, negative, 2000, " error, vp1 is negative, vp1 = ", -2.0},
      {{1}, negative, 2001, " error, vp2 is negative, vp2 = ", -2.0},
      {{2}, negative, 2002, " error, vp3 is negative, vp3 = ", -2.0},
      {{3}, negative, 2003, " error, vs1 is negative, vs1 = ", -2.0},
      {{4}, negative, 2004, " error, vs2 is negative, vs2 = ", -2.0},
      {{1, 3, 4}, negative, 2001, " error, vp2 is negative, vp2 = ", -2.0},
      {{1}, cplx(inf, 0.0), 2001, " error, vp2 is negative, vp2 = ", 0.0},
      {{2}, cplx(0.0, 1e-3), 2002, " error, vp3 is negative, vp3 = ", inf},
      {{0}, cplx(nan, 0.0), 2000, " error, vp1 is negative, vp1 = ", nan},
      {{4}, cplx(0.0, nan), 2004, " error, vs2 is negative, vs2 = ", inf},
      {{3, 4}, cplx(nan, nan), 2003, " error, vs1 is negative, vs1 = ", nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message + " " + std::to_string(c.velocity));
    cplx s[5] = {good, good, good, good, good};
    for (int f : c.failing) s[f] = c.slowness;
    std::ostringstream out;
    int code = 0;
    try {
      planewave::report_cell_waves(false, 100.0, s, s + 3, kComptestLayout, out);
    } catch (const support::Stop& stop) {
      code = stop.code;
    }
    EXPECT_EQ(code, c.code);
    const auto lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), 1u) << out.str();
    EXPECT_EQ(lines[0].rfind(" " + c.message, 0), 0u) << lines[0];
    const double shown = value_after(lines[0], c.message);
    if (std::isnan(c.velocity)) {
      EXPECT_TRUE(std::isnan(shown)) << lines[0];
    } else {
      EXPECT_EQ(shown, c.velocity) << lines[0];
    }
  }

  // Finite positive velocities pass silently.
  const cplx s[5] = {good, cplx(2e-4, -1e-9), good, cplx(1e-300, 0.0), good};
  std::ostringstream out;
  EXPECT_NO_THROW(planewave::report_cell_waves(false, 100.0, s, s + 3, kComptestLayout, out));
  EXPECT_EQ(out.str(), "");
}

// A failing first cell prints its whole trace, the failing velocity included,
// before the error line.
TEST(PlaneWaveVelocities, FailingFirstCellPrintsItsTraceBeforeTheError) {
  const cplx good(1e-3, 1e-5);
  const cplx s[5] = {good, good, good, good, cplx(-0.5, 0.0)};
  std::ostringstream out;
  int code = 0;
  try {
    planewave::report_cell_waves(true, 100.0, s, s + 3, kComptestLayout, out);
  } catch (const support::Stop& stop) {
    code = stop.code;
  }
  EXPECT_EQ(code, 2004);
  const auto lines = lines_of(out.str());
  ASSERT_EQ(lines.size(), 26u) << out.str();  // trace of the cell (no closing line), then the error
  EXPECT_EQ(lines.front(), " ********************************************");
  EXPECT_DOUBLE_EQ(value_after(out.str(), "vs2 = "), -2.0);
  EXPECT_EQ(lines.back().rfind("  error, vs2 is negative, vs2 = ", 0), 0u) << lines.back();
}

// Through the whole computation: a solid 1 frame that has lost its rigidity
// makes the shear slowness overflow, i.e. a zero shear velocity, in the
// chosen cell. In cell (1,1), whose waves the trace shows, the other shear
// wave's velocity is infinite: the run ends with status 3 naming it before
// anything that is not a number is printed; in a later cell the run stops
// there after the normal trace of cell (1,1).
TEST(PlaneWaveVelocities, RigidityLossStopsTheRunAtTheFailingCell) {
  Cell soft;
  soft.xne1 = 2e-197;
  soft.xne13 = 0.0;
  try {
    run(Grid(1, 1, soft), 100.0, kComptestLayout);
    ADD_FAILURE() << "no failure";
  } catch (const support::Failure& f) {
    EXPECT_EQ(f.status, support::kStatusUndefinedCoef);
    EXPECT_NE(std::string(f.what()).find("plane wave vs2 of cell (j=1, k=1)"), std::string::npos) << f.what();
  }
  {
    Grid g(2, 2, Cell{});
    g.set(1, 2, soft);
    const Outcome healthy = run(Grid(1, 1, Cell{}), 100.0, kComptestLayout);
    const Outcome o = run(g, 100.0, kComptestLayout);
    EXPECT_EQ(o.stop, 2003);
    const auto lines = lines_of(o.trace);
    const auto healthy_lines = lines_of(healthy.trace);
    ASSERT_EQ(lines.size(), healthy_lines.size());  // closing empty line replaced by the error
    EXPECT_TRUE(std::equal(healthy_lines.begin(), healthy_lines.end() - 1, lines.begin()));
    EXPECT_EQ(lines.back().rfind("  error, vs1 is negative, vs1 = ", 0), 0u) << lines.back();
  }
}

}  // namespace
