#include "rockphysics/e_modulus.hpp"

namespace rockphysics {

// Kuster-Toksoz effective moduli for spherical inclusions in a host. At c = 0
// the host is returned; at c = 1 the inclusion.
KtModuli kt(double K_h, double mu_h, double K_i, double mu_i, double c) {
  const double D = 3.0 * K_i + 4.0 * mu_h;
  const double Y = 9.0 * K_h + 8.0 * mu_h;
  const double Z = 6.0 * K_h + 12.0 * mu_h;
  KtModuli r;
  r.K_kt = K_h * (1.0 + 4.0 * c * mu_h * (K_i - K_h) / (D * K_h)) / (1.0 - 3.0 * c * (K_i - K_h) / D);
  r.mu_kt = mu_h * ((mu_h * (1.0 - c) + c * mu_i) * Y + mu_i * Z) / (mu_h * Y + (mu_i * (1.0 - c) + c * mu_h) * Z);
  return r;
}

}  // namespace rockphysics
