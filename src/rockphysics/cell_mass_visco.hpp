#pragma once
// Mass (inertial) and friction coefficients of one cell of the three-phase
// medium: densities, kinetic coupling factors, permeabilities of the two
// frames and the viscous coupling between the phases.
#include "input/data_file.hpp"
#include "rockphysics/volume_fractions.hpp"

namespace rockphysics {

struct CellMassVisco {
  double ro = 0;       // average density of fluid and solid 3
  double ro_prim = 0;  // average density of solid 1 and fluid
  double a12 = 0, a32 = 0, a31 = 0, a13 = 0;  // kinetic coupling factors
  double p11 = 0, p12 = 0, p13 = 0, p22 = 0, p23 = 0, p33 = 0;  // mass coefficients
  double capa_1 = 0, capa_3 = 0, capa = 0;  // permeabilities, m^2
  double R_s1 = 0, R_s3 = 0;                // grain radii as used (shaley sand)
  double coef_b12 = 0, coef_b23 = 0;        // solid 1 - fluid and fluid - solid 3 friction
  double f11 = 0, f12 = 0, f22 = 0;         // friction matrix of the element
  double b11 = 0, b12 = 0, b22 = 0;         // stored friction coefficients
  double control1 = 0, control2 = 0;        // determinants of (f11,f12,f22) and (b11,b12,b22)
};

// How the friction coefficients are formed (differs between the programs).
struct FrictionRule {
  bool single_precision_radii;  // grain radii rounded to float and squared in float
  bool b11_adds_b13;            // b11 = f11 + b13 instead of f11
};

CellMassVisco cell_mass_visco(int key_model, const input::LayerTable& layers, int m, double phi,
                              const CellFractions& f, FrictionRule rule);

}  // namespace rockphysics
