#include "rockphysics/cell_mass_visco.hpp"

namespace rockphysics {

namespace {
double sq(double x) { return x * x; }
double cube(double x) { return x * x * x; }
}  // namespace

CellMassVisco cell_mass_visco(int key_model, const input::LayerTable& layers, int m, double phi,
                              const CellFractions& f, FrictionRule rule) {
  const bool permafrost = key_model == 0;
  const double r1 = layers.ro1(m), r2 = layers.ro2(m), r3 = layers.ro3(m);
  const double eta = layers.eta(m);
  const double phi1 = f.phi1, phi3 = f.phi3, s1 = f.s1, s3 = f.s3;
  CellMassVisco c;

  // Densities of the two-phase mixtures seen by a moving grain or clay particle.
  c.ro = (r3 * phi3 + r2 * phi) / (phi3 + phi);
  c.ro_prim = (r1 * phi1 + r2 * phi) / (phi1 + phi);

  // Kinetic coupling (tortuosity-like) factors; in the permafrost model the
  // two solids do not drag each other kinetically.
  c.a12 = 1.0 + 0.5 * c.ro * phi1 / (r2 * phi);
  c.a32 = 1.0 + 0.5 * c.ro_prim * phi3 / (r2 * phi);
  if (permafrost) {
    c.a31 = 1.0;
    c.a13 = 1.0;
  } else {
    c.a31 = 1.0 + 0.5 * c.ro_prim * phi3 / (r1 * phi1);
    c.a13 = 1.0 + 0.5 * c.ro * phi1 / (r3 * phi3);
  }

  // Mass coefficients; p22 belongs to the fluid increment and so carries 1/phi.
  const double Q = c.a32 * sq(s1) + 1.0 + c.a12 * sq(s3);
  c.p11 = (Q - 2.0 * s3 - sq(s1)) * r2 * phi + c.a31 * r1 * phi1 + (c.a13 - 1.0) * r3 * phi3;
  c.p12 = ((1.0 - c.a12) * s3 + c.a32 * s1) * r2;
  c.p13 = (1.0 - c.a32 * sq(s1) - c.a12 * sq(s3) - s1 * s3) * r2 * phi + (1.0 - c.a31) * r1 * phi1 +
          (1.0 - c.a13) * r3 * phi3;
  c.p22 = (c.a12 + c.a32 - 1.0) * r2 / phi;
  c.p23 = ((1.0 - c.a32) * s1 + c.a12 * s3) * r2;
  c.p33 = (Q - 2.0 * s1 - sq(s3)) * r2 * phi + c.a13 * r3 * phi3 + (c.a31 - 1.0) * r1 * phi1;

  // Permeabilities of the two frames and the fluid friction they imply.
  if (permafrost) {
    // Kozeny-Carman-like scaling of the reference permeabilities with the
    // water content.
    c.capa_1 = cube(phi) * layers.capa_1_0(m) / cube(1.0 - phi1);
    c.capa_3 = sq((1.0 - phi1) / phi3) * layers.capa_3_0(m) * cube(phi / phi1);
    c.capa = c.capa_1 * c.capa_3 / (c.capa_1 + c.capa_3);
    c.coef_b12 = sq(phi) * eta / c.capa_1;
    c.coef_b23 = sq(phi) * eta / c.capa_3;
  } else {
    // Stokes drag on spherical grains of the mean radius of each solid.
    double R_s1_sq, R_s3_sq;
    if (rule.single_precision_radii) {
      const float r_s1 = static_cast<float>(layers.rs1(m));
      const float r_s3 = static_cast<float>(layers.rs3(m));
      c.R_s1 = r_s1;
      c.R_s3 = r_s3;
      R_s1_sq = static_cast<double>(r_s1 * r_s1);
      R_s3_sq = static_cast<double>(r_s3 * r_s3);
    } else {
      c.R_s1 = layers.rs1(m);
      c.R_s3 = layers.rs3(m);
      R_s1_sq = c.R_s1 * c.R_s1;
      R_s3_sq = c.R_s3 * c.R_s3;
    }
    c.capa_1 = 2.0 * R_s1_sq / (9.0 * phi1);
    c.capa_3 = 2.0 * R_s3_sq / (9.0 * phi3);
    c.capa = c.capa_1 * c.capa_3 / (c.capa_1 + c.capa_3);
    c.coef_b12 = 45.0 * eta * (1.0 - phi) * phi1 / (R_s1_sq * phi);
    c.coef_b23 = 45.0 * eta * (1.0 - phi) * phi3 / (R_s3_sq * phi);
  }

  // Friction matrix of the element (solid 1, fluid increment, solid 3).
  const double b13 = layers.coef_b13(m);
  c.f11 = sq(s1) * c.coef_b23 + b13 + sq(s3) * c.coef_b12;
  c.f12 = (c.coef_b12 * s3 - c.coef_b23 * s1) / phi;
  c.f22 = (c.coef_b23 + c.coef_b12) / sq(phi);
  c.b12 = c.f12;
  c.b22 = c.f22;
  c.b11 = rule.b11_adds_b13 ? c.f11 + b13 : c.f11;
  c.control1 = c.f11 * c.f22 - sq(c.f12);
  c.control2 = c.b11 * c.b22 - sq(c.b12);
  return c;
}

}  // namespace rockphysics
