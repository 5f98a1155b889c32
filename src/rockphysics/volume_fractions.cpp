#include "rockphysics/volume_fractions.hpp"

#include <cmath>

#include "support/stop.hpp"

namespace rockphysics {

CellFractions volume_fractions(int key_model, const input::LayerTable& layers, int m, double phi) {
  CellFractions f;
  if (key_model == 0) {
    // Permafrost: the pore space phi_a_m is shared by water (phi) and ice.
    const double phi_a = layers.phi_a_m(m);
    f.phi1 = 1.0 - phi_a;
    f.phi3 = phi_a - phi;
    if (f.phi3 <= 0.0 || f.phi3 >= 1.0) throw support::Stop{45678};
    f.s3 = f.phi3 / (1.0 - phi);
    f.s3_prima = f.phi3 / (1.0 - f.phi1);
    f.s1 = 1.0 - f.s3;
    f.Sw = phi / phi_a;
  } else {
    // Shaley sand: the solid matrix (1 - phi) is split by the shale proportion.
    f.s3 = layers.s3(m);
    f.s1 = 1.0 - f.s3;
    f.phi3 = f.s3 * (1.0 - phi);
    f.phi1 = f.s1 * (1.0 - phi);
  }
  f.control = f.phi1 + phi + f.phi3;
  return f;
}

void check_fraction_sum(const CellFractions& f) {
  if (std::abs(f.control - 1.0) >= 1e-15) throw support::Stop{555};
}

}  // namespace rockphysics
