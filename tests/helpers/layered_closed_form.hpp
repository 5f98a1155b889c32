#pragma once
// The layered poroelastic closed form of quasi-static two-phase Biot flow
// normal to two layers of equal thickness, for the mirrored sample (period
// D = 2L, each layer 2 H = L thick): the stiffness C11, C13, C33, C55 of the
// equivalent medium at angular frequency omega. X -> 0 is the unrelaxed
// Backus limit, omega -> 0 the pressure-equilibrated one; C33 is White's
// modulus. Independent of the finite elements: the tests compare them to it.
#include <cmath>
#include <complex>

namespace testing_support {

// The coefficients of one layer (those the programs compute for its cells).
struct LayerCoefficients {
  double lambda, mu;       // lambda1, mu1
  double b, m;             // B1, M
  double eta_over_kappa;   // b22, the fluid's friction
};

struct LayeredStiffness {
  std::complex<double> c11, c13, c33;
  double c55;
};

inline LayeredStiffness layered_closed_form(const LayerCoefficients (&lay)[2], double sample_length, double omega) {
  using cplx = std::complex<double>;
  const double D = 2 * sample_length, thickness = sample_length;
  double inv_p = 0, l_over_p = 0, p_minus = 0, inv_mu = 0, r[2], q[2];
  cplx y(0, 0);
  for (int i = 0; i < 2; ++i) {
    const LayerCoefficients& c = lay[i];
    const double p = c.lambda + 2 * c.mu;
    inv_p += 0.5 / p;
    l_over_p += 0.5 * c.lambda / p;
    p_minus += 0.5 * (p - c.lambda * c.lambda / p);
    inv_mu += 0.5 / c.mu;
    r[i] = c.b / p;
    q[i] = 2 * c.mu * r[i];
    const double z = c.m - c.b * c.b / p;
    const cplx k = std::sqrt(cplx(0, omega * c.eta_over_kappa / z));
    y += z * k / std::tanh(k * thickness / 2.0);
  }
  const cplx x = 2.0 / (D * y);
  const double dr = r[1] - r[0], dq = q[1] - q[0];
  LayeredStiffness s;
  s.c33 = 1.0 / (inv_p + x * dr * dr);
  s.c13 = s.c33 * (l_over_p - x * dr * dq);
  s.c11 = p_minus - x * dq * dq + s.c13 * s.c13 / s.c33;
  s.c55 = 1 / inv_mu;
  return s;
}

}  // namespace testing_support
