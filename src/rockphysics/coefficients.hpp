#pragma once
// The per-cell coefficient set of the three-phase medium (solid 1, fluid,
// solid 3), computed once per run and read by the plane-wave analysis and the
// finite-element system.
#include "support/cell_array.hpp"

namespace rockphysics {

using support::CellArray;

// Elastic coefficients, Pa.
struct ElasticCoefficients {
  ElasticCoefficients() = default;
  ElasticCoefficients(int nx, int ny)
      : xlamce1_m(nx, ny), xlamce3_m(nx, ny), xne1_m(nx, ny), xne3_m(nx, ny), xne13_m(nx, ny),
        b1e_m(nx, ny), b2e_m(nx, ny), xme_m(nx, ny), d3e_m(nx, ny) {}
  CellArray<double> xlamce1_m;  // lambda1 (2D) = H1 - mu1
  CellArray<double> xlamce3_m;  // lambda3 (2D) = H3 - mu3
  CellArray<double> xne1_m;     // mu1, rigidity of solid 1
  CellArray<double> xne3_m;     // mu3, rigidity of solid 3
  CellArray<double> xne13_m;    // mu13, coupling rigidity
  CellArray<double> b1e_m;      // B1, solid 1 - fluid coupling
  CellArray<double> b2e_m;      // B2, solid 3 - fluid coupling
  CellArray<double> xme_m;      // M = Kav, fluid modulus
  CellArray<double> d3e_m;      // d3 (2D) = B3 - mu13/2
};

// Mass coefficients (kg/m^3; p22 carries a division by the porosity) and
// friction coefficients.
struct InertialCoefficients {
  InertialCoefficients() = default;
  InertialCoefficients(int nx, int ny)
      : p11_e(nx, ny), p12_e(nx, ny), p13_e(nx, ny), p22_e(nx, ny), p23_e(nx, ny), p33_e(nx, ny),
        b11(nx, ny), b12(nx, ny), b22(nx, ny) {}
  CellArray<double> p11_e, p12_e, p13_e, p22_e, p23_e, p33_e;
  CellArray<double> b11, b12, b22;  // read by the element as f11, f12, f22
};

// Volume fractions of one cell.
struct VolumeFractions {
  double phi1 = 0;  // bulk fraction of solid 1
  double phi3 = 0;  // bulk fraction of solid 3
  double s1 = 0;    // fraction of solid 1 in the solid matrix
  double s3 = 0;    // fraction of solid 3 in the solid matrix
};

}  // namespace rockphysics
