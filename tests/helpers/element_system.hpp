#pragma once
// The global system of the programs' element on a two-layer sample (0.2 m
// high, at 10 Hz, unless asked otherwise), with the unknowns its boundary conditions prescribe: the
// shared fixture of the solver's tests and of bench_solver. The cell
// coefficients are constants of the magnitude the constitutive model gives
// for a water-saturated frozen sandstone, the lower layer half as stiff (the
// solver's work depends on the grid, not on these values).
#include <cstdint>
#include <numbers>
#include <vector>

#include "fem/boundary_conditions.hpp"
#include "fem/global_system.hpp"
#include "fem/numbering.hpp"

namespace testing_support {

struct ElementSystem {
  fem::YaleSystem system;
  std::vector<std::int32_t> prescribed;  // 1-based, increasing
};

// friction: f11 = f22 (Pa s / m^2), f12 = 0.6 f11; 0: frictionless. The
// sample is `height` high (m), its cells square.
inline ElementSystem two_layer_element_system(int nx, int ny, fem::ElementVariant variant, double friction,
                                              double frequency = 10.0, double height = 0.2) {
  rockphysics::ElasticCoefficients e(nx, ny);
  rockphysics::InertialCoefficients p(nx, ny);
  for (int k = 1; k <= ny; ++k) {
    for (int j = 1; j <= nx; ++j) {
      const double s = 2 * k > ny ? 1.0 : 0.5;
      e.xlamce1_m(j, k) = 3.0e9 * s;
      e.xlamce3_m(j, k) = 1.5e9 * s;
      e.xne1_m(j, k) = 6.0e9 * s;
      e.xne3_m(j, k) = 2.0e9 * s;
      e.xne13_m(j, k) = 4.0e8 * s;
      e.b1e_m(j, k) = 1.2e9 * s;
      e.b2e_m(j, k) = 4.0e8 * s;
      e.xme_m(j, k) = 2.5e9 * s;
      e.d3e_m(j, k) = 3.0e8 * s;
      p.p11_e(j, k) = 1800.0;
      p.p12_e(j, k) = -60.0;
      p.p13_e(j, k) = -20.0;
      p.p22_e(j, k) = 3500.0;
      p.p23_e(j, k) = -40.0;
      p.p33_e(j, k) = 500.0;
      p.b11(j, k) = friction;
      p.b12(j, k) = 0.6 * friction;
      p.b22(j, k) = friction;
    }
  }
  fem::DofMap xnod(nx, ny);
  fem::global_numbering(nx, ny, xnod);
  ElementSystem out;
  fem::assemble_global_system(2.0 * std::numbers::pi * frequency, height / ny, xnod, fem::build_yale_pattern(xnod), e, p, variant,
                   out.system);
  out.prescribed = fem::prescribed_unknowns(xnod, variant.test);
  return out;
}

}  // namespace testing_support
