#pragma once
// The elastic moduli of one cell of the three-phase composite: frame moduli of
// the two solids, consolidation coefficients, average moduli, the coefficients
// of the constitutive equations and the final coefficients the element uses.
#include "input/data_file.hpp"
#include "rockphysics/volume_fractions.hpp"

namespace rockphysics {

// Moduli of the dry frames of solid 1 and solid 3, Pa.
struct FrameModuli {
  double K_s1m = 0, mu_s1m = 0;  // solid-1 frame
  double K_s3m = 0, mu_s3m = 0;  // solid-3 frame
};

// Permafrost frames: Kuster-Toksoz frames with "air" inclusions, scaled by the
// ice-content law w = s3_prima^3.8. The solid-1 frame has a fixed bulk modulus
// of 14.4 GPa and a shear modulus that goes from 13.1 GPa (no ice) to the
// Kuster-Toksoz value (pores full of ice).
FrameModuli permafrost_frames(const input::LayerTable& layers, int m, const CellFractions& f);

// Shaley-sand frames: Krief's model, frame factor (1 - phi)^(1 + 2/(1 - phi)).
FrameModuli krief_frames(const input::LayerTable& layers, int m, double phi, const CellFractions& f);

// Every modulus of one cell (Pa unless dimensionless).
struct CellModuli {
  FrameModuli frame;
  double c1 = 0, c3 = 0, g1 = 0, g3 = 0;  // consolidation coefficients (bulk, shear)
  double Kav = 0, muav = 0;               // average bulk and shear moduli
  double mu1 = 0, mu3 = 0, mu13 = 0;      // rigidity moduli
  double alfa1 = 0, alfa3 = 0;
  double KG1 = 0, KG3 = 0, KG = 0;        // Gassmann moduli
  double K1 = 0, K2 = 0, K3 = 0, C12 = 0, C13 = 0, C23 = 0;
  double H1 = 0, H3 = 0, B1 = 0, B2 = 0, B3 = 0, M = 0;
  double lambda1 = 0, lambda3 = 0, d3 = 0;  // two-dimensional values (stored)
};

// Moduli of a cell of material m with water proportion phi and fractions f;
// omega0 is the reference angular frequency of the fluid-viscosity term of the
// average shear modulus.
CellModuli cell_moduli(int key_model, const input::LayerTable& layers, int m, double phi,
                       const CellFractions& f, double omega0);

}  // namespace rockphysics
