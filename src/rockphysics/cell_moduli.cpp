#include "rockphysics/cell_moduli.hpp"

#include <cmath>

#include "rockphysics/e_modulus.hpp"

namespace rockphysics {

namespace {
double sq(double x) { return x * x; }
}  // namespace

FrameModuli permafrost_frames(const input::LayerTable& layers, int m, const CellFractions& f) {
  const double w = std::pow(f.s3_prima, 3.8);  // ice-content law
  FrameModuli fr;
  // Solid 1 with air inclusions filling the rest of the sample; only its shear
  // modulus is kept, moved from the ice-free value 13.1 GPa towards it.
  const KtModuli kt1 = kt(layers.ak_s1(m), layers.xmu_s1(m), layers.ak_air(m), layers.xmu_air(m), 1.0 - f.phi1);
  fr.mu_s1m = (kt1.mu_kt - 1.31e10) * w + 1.31e10;
  fr.K_s1m = 1.44e10;
  // Ice with air inclusions at the concentration of the grains; the ice frame
  // vanishes as the ice content goes to zero.
  const KtModuli kt3 = kt(layers.ak_s3(m), layers.xmu_s3(m), layers.ak_air(m), layers.xmu_air(m), f.phi1);
  fr.K_s3m = w * kt3.K_kt;
  fr.mu_s3m = w * kt3.mu_kt;
  return fr;
}

FrameModuli krief_frames(const input::LayerTable& layers, int m, double phi, const CellFractions& f) {
  const double krief_factor = std::pow(1.0 - phi, 1.0 + 2.0 / (1.0 - phi));
  FrameModuli fr;
  fr.K_s1m = f.s1 * layers.ak_s1(m) * krief_factor;
  // Grain-clay contacts soften the grain frame in shear.
  fr.mu_s1m = std::exp(-std::sqrt(f.s1 * f.s3)) * fr.K_s1m * layers.xmu_s1(m) / layers.ak_s1(m);
  fr.K_s3m = f.s3 * layers.ak_s3(m) * krief_factor;
  fr.mu_s3m = fr.K_s3m * layers.xmu_s3(m) / layers.ak_s3(m);
  return fr;
}

CellModuli cell_moduli(int key_model, const input::LayerTable& layers, int m, double phi,
                       const CellFractions& f, double omega0) {
  const double ak_s1 = layers.ak_s1(m), xmu_s1 = layers.xmu_s1(m);
  const double ak_s3 = layers.ak_s3(m), xmu_s3 = layers.xmu_s3(m);
  const double akf = layers.akf(m), eta = layers.eta(m);
  const double phi1 = f.phi1, phi3 = f.phi3, s1 = f.s1, s3 = f.s3;

  CellModuli c;
  c.frame = key_model == 0 ? permafrost_frames(layers, m, f) : krief_frames(layers, m, phi, f);
  const double K_s1m = c.frame.K_s1m, mu_s1m = c.frame.mu_s1m;
  const double K_s3m = c.frame.K_s3m, mu_s3m = c.frame.mu_s3m;

  // Consolidation coefficients: frame modulus over the modulus of the same
  // amount of uncemented mineral.
  c.c1 = K_s1m / (phi1 * ak_s1);
  c.c3 = K_s3m / (phi3 * ak_s3);
  c.g1 = mu_s1m / (phi1 * xmu_s1);
  c.g3 = mu_s3m / (phi3 * xmu_s3);

  // Average moduli of the composite. The fluid contributes a viscous shear
  // stiffness at the reference frequency; an inviscid fluid gives no average
  // shear modulus at all.
  c.Kav = 1.0 / ((1.0 - c.c1) * phi1 / ak_s1 + phi / akf + (1.0 - c.c3) * phi3 / ak_s3);
  if (eta > 0.0) {
    c.muav = 1.0 / ((1.0 - c.g1) * phi1 / xmu_s1 + (1.0 - c.g3) * phi3 / xmu_s3 + phi / (2.0 * omega0 * eta));
  } else {
    c.muav = 0.0;
  }

  // Rigidity moduli of the two solids and their coupling.
  c.mu1 = sq(phi1 * (1.0 - c.g1)) * c.muav + mu_s1m;
  c.mu3 = sq(phi3 * (1.0 - c.g3)) * c.muav + mu_s3m;
  c.mu13 = (1.0 - c.g1) * (1.0 - c.g3) * phi1 * phi3 * c.muav;

  // Coefficients of the constitutive equations and Gassmann moduli.
  c.alfa1 = s1 - K_s1m / ak_s1;
  c.alfa3 = s3 - K_s3m / ak_s3;
  c.KG1 = sq(c.alfa1) * c.Kav + K_s1m;
  c.KG3 = sq(c.alfa3) * c.Kav + K_s3m;
  c.KG = sq(c.alfa1 + c.alfa3) * c.Kav + K_s1m + K_s3m;
  c.K1 = c.KG1 - 2.0 * c.alfa1 * s1 * phi * c.Kav + sq(s1 * phi) * c.Kav;
  c.K3 = c.KG3 - 2.0 * c.alfa3 * s3 * phi * c.Kav + sq(s3 * phi) * c.Kav;
  c.K2 = sq(phi) * c.Kav;
  c.C12 = phi * c.Kav * (c.alfa1 - s1 * phi);
  c.C23 = phi * c.Kav * (c.alfa3 - s3 * phi);
  c.C13 = c.Kav * (c.alfa1 - s1 * phi) * (c.alfa3 - s3 * phi);

  // Final coefficients of the element in the solid/fluid-increment notation.
  c.H1 = c.K1 + 2.0 * s1 * c.C12 + sq(s1) * c.K2;
  c.H3 = c.K3 + 2.0 * s3 * c.C23 + sq(s3) * c.K2;
  c.B1 = (s1 * c.K2 + c.C12) / phi;
  c.B2 = (s3 * c.K2 + c.C23) / phi;
  c.B3 = c.C13 + s3 * c.C12 + s1 * c.C23 + s1 * s3 * c.K2;
  c.M = c.Kav;
  // Plane strain: the Lame-type constants lose one rigidity instead of 2/3.
  c.lambda1 = c.H1 - c.mu1;
  c.lambda3 = c.H3 - c.mu3;
  c.d3 = c.B3 - c.mu13 / 2.0;
  return c;
}

}  // namespace rockphysics
