#pragma once
// Volume fractions of the three phases of one cell (solid 1, water, solid 3).
// The elastic stage and the mass/friction stage use the same rule, with the
// same stops, so both see the same fractions for the same cell.
#include "input/data_file.hpp"
#include "rockphysics/coefficients.hpp"

namespace rockphysics {

struct CellFractions {
  double phi1 = 0;      // bulk fraction of solid 1
  double phi3 = 0;      // bulk fraction of solid 3 (ice or clay)
  double s1 = 0;        // fraction of solid 1 in the solid matrix
  double s3 = 0;        // fraction of solid 3 in the solid matrix
  double s3_prima = 0;  // ice content of the pore space (permafrost only)
  double Sw = 0;        // water saturation of the pore space (permafrost only)
  double control = 0;   // phi1 + phi + phi3, must be 1

  VolumeFractions volume() const { return {phi1, phi3, s1, s3}; }
};

// Fractions of a cell of material m with water proportion phi.
//   permafrost (key_model 0): the absolute porosity phi_a_m holds water and
//     ice, so the ice takes phi_a_m - phi; stops with 45678 (no message) when
//     that ice fraction is not inside (0, 1).
//   shaley sand (key_model 1): the per-layer shale proportion s3 splits the
//     solid matrix between grains and clay.
CellFractions volume_fractions(int key_model, const input::LayerTable& layers, int m, double phi);

// The three bulk fractions must add up to 1 (to 1e-15); stops with 555 (no
// message) otherwise.
void check_fraction_sum(const CellFractions& f);

}  // namespace rockphysics
