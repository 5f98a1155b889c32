// Effective modulus and pressure fields from prescribed solutions.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "experiment/effective_modulus.hpp"
#include "experiment/pressure_field.hpp"
#include "experiment/profile.hpp"
#include "fem/numbering.hpp"

using driver::cplx;

namespace {

struct Grid {
  int nx, ny;
  fem::DofMap xnod;
  std::vector<cplx> z;
  Grid(int nx_, int ny_) : nx(nx_), ny(ny_), xnod(nx_, ny_), z(static_cast<std::size_t>(fem::number_of_unknowns(nx_, ny_))) {
    fem::global_numbering(nx, ny, xnod);
  }
  // Sets local unknown l of every cell to f(x, y) of that unknown's node or edge midpoint.
  template <class F>
  void set(int l, F f, double h) {
    // local node positions (in cells) of columns 1-4 / 5-8 / 13-16 / 17-20
    static const double node_dx[4] = {0, 1, 1, 0}, node_dy[4] = {0, 0, 1, 1};
    for (int k = 1; k <= ny; ++k)
      for (int j = 1; j <= nx; ++j) {
        const int q = (l - 1) % 4;
        const double x = (j - 1 + node_dx[q]) * h, y = (k - 1 + node_dy[q]) * h;
        z[static_cast<std::size_t>(xnod((k - 1) * nx + j, l) - 1)] = f(x, y);
      }
  }
};

rockphysics::ElasticCoefficients coefficients(int nx, int ny) {
  rockphysics::ElasticCoefficients e(nx, ny);
  for (int k = 1; k <= ny; ++k)
    for (int j = 1; j <= nx; ++j) {
      e.b1e_m(j, k) = 3.0e9 * (1.0 + 0.1 * j);
      e.b2e_m(j, k) = 1.0e9 + k;
      e.xme_m(j, k) = 5.0e9;
    }
  return e;
}

}  // namespace

TEST(PressureField, UniformDisplacementGivesZeroPressure) {
  Grid g(4, 5);
  const double h = 0.01;
  for (int l = 1; l <= 20; ++l) g.set(l, [](double, double) { return cplx(2.5e-6, -1.0e-7); }, h);
  // fluid edge unknowns equal as well (set covers them through the shared numbers)
  std::ostringstream p, gr;
  const auto pres = driver::pressure_fields(g.z, g.xnod, g.nx, g.ny, h, coefficients(4, 5), p, gr);
  for (int k = 1; k <= 5; ++k)
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(std::abs(pres(j, k)), 0.0);
  // nx*ny pressure lines, (nx-2)(ny-2) gradient lines with shifted indices
  std::istringstream pl(p.str()), gl(gr.str());
  int count = 0, j, k;
  double v;
  while (pl >> j >> k >> v) ++count;
  EXPECT_EQ(count, 20);
  std::vector<std::pair<int, int>> interior;
  while (gl >> j >> k >> v) interior.emplace_back(j, k);
  const std::vector<std::pair<int, int>> expected{{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}};
  EXPECT_EQ(interior, expected);
}

TEST(PressureField, LinearSolid1FieldGivesItsDivergence) {
  // u1 = (a x, b y): div u1 = a + b in every cell; p = -B1 (a + b).
  Grid g(3, 3);
  const double h = 0.02, a = 1e-6, b = -3e-7;
  for (int l = 1; l <= 4; ++l) g.set(l, [&](double x, double) { return cplx(a * x); }, h);
  for (int l = 5; l <= 8; ++l) g.set(l, [&](double, double y) { return cplx(b * y); }, h);
  const auto e = coefficients(3, 3);
  std::ostringstream p, gr;
  const auto pres = driver::pressure_fields(g.z, g.xnod, 3, 3, h, e, p, gr);
  for (int k = 1; k <= 3; ++k)
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(pres(j, k).real(), -e.b1e_m(j, k) * (a + b), 1e-6 * std::abs(e.b1e_m(j, k) * (a + b)));
  // gradient of the interior cell (2,2): p varies with j through B1 only
  const double dpdx = -(a + b) * 0.3e9 / h, dpdy = 0.0;
  double v;
  int jj, kk;
  std::istringstream gl(gr.str());
  ASSERT_TRUE(gl >> jj >> kk >> v);
  EXPECT_EQ(jj, 1);
  EXPECT_EQ(kk, 1);
  EXPECT_NEAR(v, std::hypot(dpdx, dpdy), 1e-6 * std::abs(dpdx));
}

TEST(EffectiveModulus, UniformTopDisplacementGivesMinusHeightOverDisplacement) {
  // deltavol1 = nx h u, strain u / (ny h), mstar = -ny h / u.
  const int nx = 3, ny = 4;
  const double h = 0.025, sample_length = ny * h;
  Grid g(nx, ny);
  const cplx u(-2.0e-11, 3.0e-13);
  g.set(7, [&](double, double) { return u; }, h);
  g.set(19, [&](double, double) { return 0.5 * u; }, h);
  const driver::ModulusInputs in{nx, ny, h, sample_length, 2000.0, 0.8, 0.2, 0.25};
  std::ostringstream out, vel, q;
  const auto summary = driver::effective_modulus(driver::comptest_profile(), g.z, g.xnod, in, out, vel, q);
  const cplx mstar1 = -(ny * h) / u;
  // weighted: s1 u + s3 u / 2 = 0.9 u
  EXPECT_NEAR(std::abs(summary.weighted.mstar - mstar1 / 0.9) / std::abs(mstar1), 0.0, 1e-12);
  const auto r1 = driver::compressibility_modulus(cplx(nx * h) * u, nx * sample_length * h, 2000.0);
  EXPECT_NEAR(std::abs(r1.mstar - mstar1) / std::abs(mstar1), 0.0, 1e-12);
  EXPECT_NEAR(r1.q_fe, mstar1.real() / mstar1.imag(), 1e-9 * std::abs(r1.q_fe));
  // velocity |v|^2 / Re(v) for v = sqrt(mstar / rho)
  const cplx v = std::sqrt(mstar1 / 2000.0);
  EXPECT_NEAR(r1.vel_fe, std::norm(v) / v.real(), 1e-9 * r1.vel_fe);
  // the result files hold phi_layer_m(1) and the deltavol1 values
  std::istringstream vf(vel.str());
  double phi1, vel1;
  vf >> phi1 >> vel1;
  EXPECT_DOUBLE_EQ(phi1, 0.25);
  EXPECT_NEAR(vel1, r1.vel_fe, 1e-4 * r1.vel_fe);
}

TEST(EffectiveModulus, LosslessShearGivesZeroInverseQ) {
  const int nx = 2, ny = 2;
  const double h = 0.05;
  Grid g(nx, ny);
  // simple shear u1x = gamma y: ctita = gamma
  const double gamma = 4.0e-11;
  g.set(3, [&](double, double y) { return cplx(gamma * y); }, h);
  g.set(4, [&](double, double y) { return cplx(gamma * y); }, h);
  const auto r = driver::shear_modulus(g.z, g.xnod, nx, ny, h, 2000.0);
  EXPECT_NEAR(r.ctita.real(), gamma, 1e-12 * gamma);
  EXPECT_EQ(r.cmu.imag(), 0.0);
  EXPECT_EQ(r.qinv_fe, 0.0);
  EXPECT_NEAR(r.vel_fe, std::sqrt(1.0 / gamma / 2000.0), 1e-6 * r.vel_fe);
}

// One linear field per phase, the others at rest: the pressure of every cell
// is minus the phase's own coefficient (B1 for solid 1, B2 for solid 3, M for
// the fluid) times the field's divergence a + b.
TEST(PressureField, LinearFieldOfEachPhaseGivesItsDivergenceTimesItsCoefficient) {
  const int nx = 4, ny = 3;
  const double h = 0.02, a = 1.5e-6, b = -4e-7;
  rockphysics::ElasticCoefficients e(nx, ny);
  for (int k = 1; k <= ny; ++k)
    for (int j = 1; j <= nx; ++j) {
      e.b1e_m(j, k) = 3.0e9 + 1.0e8 * j;   // each coefficient its own value and its own variation
      e.b2e_m(j, k) = 7.0e8 + 2.0e7 * k;
      e.xme_m(j, k) = 5.0e9 - 1.0e8 * (j + k);
    }
  enum class Phase { Solid1, Solid3, Fluid };
  for (Phase phase : {Phase::Solid1, Phase::Solid3, Phase::Fluid}) {
    Grid g(nx, ny);
    if (phase == Phase::Fluid) {
      // normal fluid displacement w = (a x, b y) at the midpoints of the left,
      // right, bottom and top edges of every cell
      for (int k = 1; k <= ny; ++k)
        for (int j = 1; j <= nx; ++j) {
          const int e_num = (k - 1) * nx + j;
          auto at = [&](int l) -> cplx& { return g.z[static_cast<std::size_t>(g.xnod(e_num, l) - 1)]; };
          at(9) = a * (j - 1) * h;
          at(10) = a * j * h;
          at(11) = b * (k - 1) * h;
          at(12) = b * k * h;
        }
    } else {
      const int x_cols = phase == Phase::Solid1 ? 1 : 13;  // x displacement at the four nodes, then y
      for (int l = x_cols; l < x_cols + 4; ++l) g.set(l, [&](double x, double) { return cplx(a * x); }, h);
      for (int l = x_cols + 4; l < x_cols + 8; ++l) g.set(l, [&](double, double y) { return cplx(b * y); }, h);
    }
    std::ostringstream p, gr;
    const auto pres = driver::pressure_fields(g.z, g.xnod, nx, ny, h, e, p, gr);
    for (int k = 1; k <= ny; ++k)
      for (int j = 1; j <= nx; ++j) {
        const double coef = phase == Phase::Solid1 ? e.b1e_m(j, k) : phase == Phase::Solid3 ? e.b2e_m(j, k) : e.xme_m(j, k);
        EXPECT_NEAR(pres(j, k).real(), -coef * (a + b), 1e-9 * coef * std::abs(a + b))
            << "phase " << static_cast<int>(phase) << " cell " << j << "," << k;
        EXPECT_EQ(pres(j, k).imag(), 0.0);
      }
    // the pressure file holds |p| in the order k outer, j inner
    std::istringstream pl(p.str());
    int j, k;
    double v;
    ASSERT_TRUE(pl >> j >> k >> v);
    ASSERT_TRUE(pl >> j >> k >> v);
    EXPECT_EQ(j, 2);
    EXPECT_EQ(k, 1);
    EXPECT_DOUBLE_EQ(v, std::abs(pres(2, 1)));
  }
}
