// The thinnest diffusion length over the cells, against every cell computed
// on its own.
#include "experiment/resolution.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "planewave/plane_waves.hpp"

namespace {

// A water-saturated frame whose friction makes the slow wave diffusive at
// low frequency; `friction` scales the fluid's (Pa s / m^2 per unit h^2).
void set_cell(rockphysics::ElasticCoefficients& el, rockphysics::InertialCoefficients& in, int j, int k,
              double friction) {
  el.xlamce1_m(j, k) = 8e9;
  el.xlamce3_m(j, k) = 3e9;
  el.xne1_m(j, k) = 12e9;
  el.xne3_m(j, k) = 2e9;
  el.xne13_m(j, k) = 1e9;
  el.b1e_m(j, k) = 2e9;
  el.b2e_m(j, k) = 0.5e9;
  el.xme_m(j, k) = 4e9;
  el.d3e_m(j, k) = 0.5e9;
  in.p11_e(j, k) = 2000;
  in.p12_e(j, k) = -50;
  in.p13_e(j, k) = -30;
  in.p22_e(j, k) = 3000;
  in.p23_e(j, k) = -40;
  in.p33_e(j, k) = 600;
  in.b11(j, k) = 0.1 * friction;
  in.b12(j, k) = 0.05 * friction;
  in.b22(j, k) = friction;
}

// The smallest length and its first cell, every cell computed.
driver::DiffusionLength every_cell(int nx, int ny, double omega, const rockphysics::ElasticCoefficients& el,
                                   const rockphysics::InertialCoefficients& in) {
  driver::DiffusionLength d{std::numeric_limits<double>::infinity(), 0, 0};
  for (int k = 1; k <= ny; ++k) {
    for (int j = 1; j <= nx; ++j) {
      std::complex<double> sp[3], ss[2];
      planewave::cell_slownesses(in, el, j, k, omega, sp, ss);
      for (const std::complex<double>& s : {sp[0], sp[1], sp[2], ss[0], ss[1]}) {
        if (!(s.real() > 0.0) || !(std::abs(s.imag()) >= 0.9 * s.real())) continue;
        if (1.0 / (s.real() * omega) < d.delta) d = {1.0 / (s.real() * omega), j, k};
      }
    }
  }
  return d;
}

// Runs of equal cells, a thinner layer in the middle of a run, and the same
// thinner cell again later: the first one is named.
TEST(Resolution, SmallestDiffusionLengthIsTheFirstThinnestCell) {
  const int nx = 6, ny = 5;
  const double omega = 2 * 3.141592653589793 * 10.0;
  rockphysics::ElasticCoefficients el(nx, ny);
  rockphysics::InertialCoefficients in(nx, ny);
  for (int k = 1; k <= ny; ++k)
    for (int j = 1; j <= nx; ++j) set_cell(el, in, j, k, k <= 2 ? 1e9 : 3e9);
  set_cell(el, in, 4, 3, 3e10);  // the thinnest: the most friction
  set_cell(el, in, 2, 5, 3e10);
  const driver::DiffusionLength all = every_cell(nx, ny, omega, el, in);
  ASSERT_TRUE(std::isfinite(all.delta)) << "the sample has no diffusive wave";
  const driver::DiffusionLength d = driver::smallest_diffusion_length(nx, ny, omega, el, in);
  EXPECT_EQ(d.delta, all.delta);
  EXPECT_EQ(d.j, 4);
  EXPECT_EQ(d.k, 3);
}

}  // namespace
