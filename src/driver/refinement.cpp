/*
 * Builds the finer grid levels of a run and carries the cells' coefficients onto them. grid_level
 * scales the element counts and the element side by K. refine_cells repeats each of the eighteen
 * coefficient arrays through the templated cell-array copy. ElementCoefficients holds references
 * to the cell sets and, only when K > 1, owned refined copies that its accessors return instead.
 * relative_change compares a reading between two levels.
 */
#include "driver/refinement.hpp"

#include <cmath>
#include <complex>
#include <limits>

#include "support/fortran_format.hpp"

namespace driver {

GridLevel grid_level(int nx, int ny, double h, int refine) {
  // Example: 10 x 4 cells of side 0.02 with K = 3 give 30 x 12 elements of side 0.02 / 3, about
  // 0.00667.
  return GridLevel{.refine = refine, .nx = nx * refine, .ny = ny * refine, .h = h / static_cast<double>(refine)};
}

rockphysics::ElasticCoefficients refine_cells(const rockphysics::ElasticCoefficients& c, int refine) {
  rockphysics::ElasticCoefficients f;
  f.xlamce1_m = refine_cells(c.xlamce1_m, refine);
  f.xlamce3_m = refine_cells(c.xlamce3_m, refine);
  f.xne1_m = refine_cells(c.xne1_m, refine);
  f.xne3_m = refine_cells(c.xne3_m, refine);
  f.xne13_m = refine_cells(c.xne13_m, refine);
  f.b1e_m = refine_cells(c.b1e_m, refine);
  f.b2e_m = refine_cells(c.b2e_m, refine);
  f.xme_m = refine_cells(c.xme_m, refine);
  f.d3e_m = refine_cells(c.d3e_m, refine);
  return f;
}

rockphysics::InertialCoefficients refine_cells(const rockphysics::InertialCoefficients& c, int refine) {
  rockphysics::InertialCoefficients f;
  f.p11_e = refine_cells(c.p11_e, refine);
  f.p12_e = refine_cells(c.p12_e, refine);
  f.p13_e = refine_cells(c.p13_e, refine);
  f.p22_e = refine_cells(c.p22_e, refine);
  f.p23_e = refine_cells(c.p23_e, refine);
  f.p33_e = refine_cells(c.p33_e, refine);
  f.b11 = refine_cells(c.b11, refine);
  f.b12 = refine_cells(c.b12, refine);
  f.b22 = refine_cells(c.b22, refine);
  return f;
}

ElementCoefficients::ElementCoefficients(int refine, const rockphysics::ElasticCoefficients& cells_elastic,
                                         const rockphysics::InertialCoefficients& cells_inertial)
    : cells_elastic_(cells_elastic), cells_inertial_(cells_inertial) {
  // A K of 1 or less stores no copy, so the accessors hand back the referenced cell arrays
  // themselves.
  if (refine > 1) {
    fine_elastic_.emplace(refine_cells(cells_elastic, refine));
    fine_inertial_.emplace(refine_cells(cells_inertial, refine));
  }
}

void print_refined_grid(const GridLevel& grid, std::ostream& out) {
  if (grid.refine <= 1) return;
  support::list_line(out, {"refined grid: elements per cell side, nx, ny, element size h ", grid.refine, grid.nx,
                           grid.ny, grid.h});
}

double relative_change(double coarse, double fine) {
  const double d = std::abs(fine - coarse);
  // Checked first so that equal readings, zeros included, give 0 instead of 0 / 0.
  if (d == 0.0) return 0.0;
  if (fine == 0.0) return std::numeric_limits<double>::infinity();
  return d / std::abs(fine);
}

// Same rule on complex readings, by modulus: coarse 1+0i and fine 0+2i give |-1+2i| / 2 = sqrt(5)
// / 2, about 1.118.
double relative_change_complex(double coarse_re, double coarse_im, double fine_re, double fine_im) {
  const std::complex<double> c(coarse_re, coarse_im), f(fine_re, fine_im);
  const double d = std::abs(f - c);
  if (d == 0.0) return 0.0;
  if (std::abs(f) == 0.0) return std::numeric_limits<double>::infinity();
  return d / std::abs(f);
}

}  // namespace driver
