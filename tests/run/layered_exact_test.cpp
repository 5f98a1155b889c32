// The exact answer of a layered sample (helpers/layered_exact.hpp) against
// what is known independently of it: White's two-phase closed form, the
// relaxed and unrelaxed moduli of the stack worked out by hand, the wave
// equation of a lossless column, the plane waves of the programs' own
// analysis, and identities (reciprocity, a layer cut in two).
#include "helpers/layered_exact.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "experiment/stiffness_experiment.hpp"
#include "helpers/layered_closed_form.hpp"
#include "helpers/layered_sample.hpp"
#include "planewave/plane_waves.hpp"
#include "rockphysics/coefficients.hpp"

namespace {

using namespace testing_support::exact;
using testing_support::LayerCoefficients;
using testing_support::layered_closed_form;

constexpr double kTwoPi = 2 * std::numbers::pi;

double rel(cplx a, cplx b) { return std::abs(a - b) / std::abs(b); }

// Permafrost-like magnitudes, every coupling present.
LayerValues coupled() {
  return {.lambda1 = 9.1e9, .lambda3 = 3.3e9, .mu1 = 14.0e9, .mu3 = 3.1e9, .mu13 = 0.9e9, .b1 = 1.7e9,
          .b2 = 0.6e9, .m = 4.2e9, .d3 = 1.1e9, .p11 = 1900, .p12 = 150, .p13 = -40, .p22 = 2600, .p23 = 120,
          .p33 = 700, .f11 = 2.0e7, .f12 = 3.0e6, .f22 = 5.0e7};
}

// A second layer: softer frame, stiffer fluid, more friction.
LayerValues softer() {
  LayerValues c = coupled();
  c.lambda1 *= 0.3;
  c.mu1 *= 0.4;
  c.m *= 2;
  c.b1 *= 0.7;
  c.f22 *= 10;
  c.f11 *= 3;
  return c;
}

// The Backus average of isotropic layers (thickness fractions t).
struct Backus {
  double c11, c13, c33, c55;
};
Backus backus(const std::vector<double>& t, const std::vector<double>& lambda, const std::vector<double>& mu) {
  double inv_p = 0, l_over_p = 0, p_minus = 0, inv_mu = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double p = lambda[i] + 2 * mu[i];
    inv_p += t[i] / p;
    l_over_p += t[i] * lambda[i] / p;
    p_minus += t[i] * (p - lambda[i] * lambda[i] / p);
    inv_mu += t[i] / mu[i];
  }
  const double c33 = 1 / inv_p, c13 = c33 * l_over_p;
  return {p_minus + c13 * c13 / c33, c13, c33, 1 / inv_mu};
}

// Solid 3 of the stack decoupled (no coupling modulus, no friction on it, no
// mass terms): the closed form's two-phase medium plus an elastic solid 3
// strained beside it. Equal to rounding, at any frequency: the comptest
// modulus from deltavol1 is White's C33 (solid 3 unloaded), the stiffness
// adds solid 3's Backus average.
TEST(LayeredExact, TwoPhaseLimitIsWhitesClosedForm) {
  LayerValues a{}, b{};
  a.lambda1 = 9.1e9, a.mu1 = 14e9, a.b1 = 1.7e9, a.m = 4.2e9, a.f22 = 5e7, a.lambda3 = 3.3e9, a.mu3 = 3.1e9;
  b.lambda1 = 2e9, b.mu1 = 3.5e9, b.b1 = 1.1e9, b.m = 6e9, b.f22 = 8e8, b.lambda3 = 6e9, b.mu3 = 1.2e9;
  const double L = 0.1;
  LayeredColumn col;
  col.layers = {{L / 2, a}, {L / 2, b}};
  const LayerCoefficients lay[2] = {{a.lambda1, a.mu1, a.b1, a.m, a.f22}, {b.lambda1, b.mu1, b.b1, b.m, b.f22}};
  const Backus s3 = backus({0.5, 0.5}, {a.lambda3, b.lambda3}, {a.mu3, b.mu3});
  // from relaxed (1000/Q 2e-6) through the peak to a boundary layer of 3e-7 of the sample
  for (double f : {1e-3, 1.0, 1e2, 1e4, 1e6, 1e9}) {
    SCOPED_TRACE(f);
    const double omega = kTwoPi * f;
    const testing_support::LayeredStiffness w = layered_closed_form(lay, L, omega);
    const ExactStiffness e = exact_stiffness(col, omega);
    constexpr double tol = 1e-13;
    EXPECT_LT(rel(e.c33, w.c33 + s3.c33), tol);
    EXPECT_LT(rel(e.c13, w.c13 + s3.c13), tol);
    EXPECT_LT(rel(e.c31, w.c13 + s3.c13), tol);
    EXPECT_LT(rel(e.c11, w.c11 + s3.c11), tol);
    EXPECT_LT(rel(e.c55, w.c55 + s3.c55), tol);
    EXPECT_LT(rel(exact_compressibility(col, omega, false, 1, 0).p33_1, w.c33), tol);
  }
}

// ---- the relaxed and unrelaxed moduli of a three-phase stack, by hand ----

using M3 = std::array<std::array<double, 3>, 3>;

M3 inverse3(const M3& a) {
  M3 c;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      c[j][i] = a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1];  // the adjugate
    }
  const double det = a[0][0] * c[0][0] + a[0][1] * c[1][0] + a[0][2] * c[2][0];
  for (auto& row : c)
    for (double& v : row) v /= det;
  return c;
}

std::array<double, 3> times(const M3& a, const std::array<double, 3>& x) {
  return {a[0][0] * x[0] + a[0][1] * x[1] + a[0][2] * x[2], a[1][0] * x[0] + a[1][1] * x[1] + a[1][2] * x[2],
          a[2][0] * x[0] + a[2][1] * x[1] + a[2][2] * x[2]};
}

double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

struct Moduli {
  double c11, c13, c33, c55, p33_1, p33_3;
};

// omega -> 0: no friction, the stresses (sigma1, sigma3, tau) uniform along
// the column, each layer strained by its compliance C^-1 (components u1,
// u3, w; c0 = the stresses of the lateral strain of test X).
Moduli relaxed(const std::vector<double>& t, const std::vector<LayerValues>& layers) {
  M3 S{};                                      // <C^-1>
  std::array<double, 3> Sc0{};                 // <C^-1 c0>
  double c0Sc0 = 0, lateral = 0;               // <c0 C^-1 c0>, <lateral modulus>
  double shear[2][2] = {{0, 0}, {0, 0}};       // <C_s^-1>, shear (u1x, u3x)
  for (std::size_t l = 0; l < t.size(); ++l) {
    const LayerValues& c = layers[l];
    const double dd = c.d3 + c.mu13;
    const M3 Ci = inverse3({{{c.lambda1 + 2 * c.mu1, dd, c.b1}, {dd, c.lambda3 + 2 * c.mu3, c.b2}, {c.b1, c.b2, c.m}}});
    const std::array<double, 3> c0{c.lambda1 + c.d3, c.lambda3 + c.d3, c.b1 + c.b2};
    const std::array<double, 3> Cic0 = times(Ci, c0);
    for (int i = 0; i < 3; ++i) {
      Sc0[i] += t[l] * Cic0[i];
      for (int j = 0; j < 3; ++j) S[i][j] += t[l] * Ci[i][j];
    }
    c0Sc0 += t[l] * dot(c0, Cic0);
    lateral += t[l] * (c.lambda1 + 2 * c.mu1 + c.lambda3 + 2 * c.mu3 + 2 * dd);
    const double det = c.mu1 * c.mu3 - c.mu13 * c.mu13 / 4;
    shear[0][0] += t[l] * c.mu3 / det, shear[1][1] += t[l] * c.mu1 / det;
    shear[0][1] += -t[l] * c.mu13 / 2 / det;
  }
  Moduli r;
  const M3 Si = inverse3(S);
  const std::array<double, 3> sz = times(Si, {1, 1, 0});  // test Z: u(H) = H (1, 1, 0)
  r.c33 = sz[0] + sz[1];
  r.c13 = dot(Sc0, sz);
  const std::array<double, 3> sx = times(Si, Sc0);  // test X: u(H) = 0
  r.c11 = lateral + dot(Sc0, sx) - c0Sc0;
  const double sdet = shear[0][0] * shear[1][1] - shear[0][1] * shear[0][1];
  r.c55 = (shear[1][1] + shear[0][0] - 2 * shear[0][1]) / sdet;  // (1,1) <C_s^-1>^-1 (1,1)
  // comptest: sigma = (-1, 0, tau), the fluid sealed: w(H) = 0
  const double tau = S[2][0] / S[2][2];
  r.p33_1 = 1 / (S[0][0] - S[0][2] * tau);
  r.p33_3 = 1 / (S[1][0] - S[1][2] * tau);
  return r;
}

// omega -> infinity: friction locks the solids together and the fluid to
// them (the diffusion lengths vanish): one isotropic solid per layer, with
// P = lambda1 + 2 mu1 + lambda3 + 2 mu3 + 2 (d3 + mu13), lambda = lambda1 +
// lambda3 + 2 d3, mu = mu1 + mu3 + mu13, and the Backus average of them.
Moduli unrelaxed(const std::vector<double>& t, const std::vector<LayerValues>& layers) {
  std::vector<double> lambda, mu;
  for (const LayerValues& c : layers) {
    lambda.push_back(c.lambda1 + c.lambda3 + 2 * c.d3);
    mu.push_back(c.mu1 + c.mu3 + c.mu13);
  }
  const Backus b = backus(t, lambda, mu);
  return {b.c11, b.c13, b.c33, b.c55, b.c33, b.c33};
}

TEST(LayeredExact, LowAndHighFrequencyLimitsAreTheRelaxedAndUnrelaxedModuli) {
  const std::vector<LayerValues> layers = {coupled(), softer(), coupled()};
  const std::vector<double> d = {0.03, 0.05, 0.02};  // a three-layer stack, 0.1 m
  LayeredColumn col;
  for (std::size_t l = 0; l < d.size(); ++l) col.layers.push_back({d[l], layers[l]});
  const std::vector<double> t = {0.3, 0.5, 0.2};
  struct Case {
    const char* name;
    Moduli m;
    double frec, tol;
  };
  // 1e-7 Hz: the slowest diffusion length is 1e3 sample heights; 1e15 Hz: the
  // longest is 1e-7 of it (the error falls as its ratio: first order)
  for (const Case& c : {Case{"relaxed", relaxed(t, layers), 1e-7, 1e-9},
                        Case{"unrelaxed", unrelaxed(t, layers), 1e15, 1e-5}}) {
    SCOPED_TRACE(c.name);
    const double omega = kTwoPi * c.frec;
    const ExactStiffness e = exact_stiffness(col, omega);
    const ExactCompressibility p = exact_compressibility(col, omega, false, 0.6, 0.4);
    EXPECT_LT(rel(e.c11, c.m.c11), c.tol);
    EXPECT_LT(rel(e.c13, c.m.c13), c.tol);
    EXPECT_LT(rel(e.c31, c.m.c13), c.tol);
    EXPECT_LT(rel(e.c33, c.m.c33), c.tol);
    EXPECT_LT(rel(e.c55, c.m.c55), c.tol);
    EXPECT_LT(rel(p.p33_1, c.m.p33_1), c.tol);
    EXPECT_LT(rel(p.p33_3, c.m.p33_3), c.tol);
    // with the mass terms the relaxed limit is the same (inertia vanishes as omega^2)
    if (c.frec < 1) {
      EXPECT_LT(rel(exact_compressibility(col, omega, true, 0.6, 0.4).p33_1, c.m.p33_1), c.tol);
    }
  }
  // between them the relaxation is lossy and passive
  for (double f : {1.0, 1e2, 1e4, 1e6}) {
    const ExactStiffness e = exact_stiffness(col, kTwoPi * f);
    for (cplx m : {e.c11, e.c33, e.c55}) EXPECT_GT(m.imag(), 0.0) << f;
  }
  // and the high-frequency limit is approached as the diffusion length, by
  // ten per hundredfold frequency
  const double e13 = rel(exact_stiffness(col, kTwoPi * 1e13).c33, unrelaxed(t, layers).c33);
  const double e15 = rel(exact_stiffness(col, kTwoPi * 1e15).c33, unrelaxed(t, layers).c33);
  EXPECT_NEAR(e13 / e15, 10.0, 1.0);
}

// The modes of a layer with mass and friction are the plane waves of the
// programs' own analysis (E^-1 A, another matrix and cubic): lambda = s^2 of
// exp(-s y) is -omega^2 slowness^2, for the three compressional waves
// (u1, u3, w) and the two shear waves (u1x, u3x, the fluid eliminated).
TEST(LayeredExact, LayerModesAreThePlaneWavesOfTheCell) {
  for (const LayerValues& c : {coupled(), softer()}) {
    rockphysics::ElasticCoefficients el(1, 1);
    rockphysics::InertialCoefficients in(1, 1);
    el.xlamce1_m(1, 1) = c.lambda1, el.xlamce3_m(1, 1) = c.lambda3, el.xne1_m(1, 1) = c.mu1;
    el.xne3_m(1, 1) = c.mu3, el.xne13_m(1, 1) = c.mu13, el.b1e_m(1, 1) = c.b1, el.b2e_m(1, 1) = c.b2;
    el.xme_m(1, 1) = c.m, el.d3e_m(1, 1) = c.d3;
    in.p11_e(1, 1) = c.p11, in.p12_e(1, 1) = c.p12, in.p13_e(1, 1) = c.p13, in.p22_e(1, 1) = c.p22;
    in.p23_e(1, 1) = c.p23, in.p33_e(1, 1) = c.p33, in.b11(1, 1) = c.f11, in.b12(1, 1) = c.f12;
    in.b22(1, 1) = c.f22;
    for (double f : {10.0, 1e4, 1e7}) {
      SCOPED_TRACE(f);
      const double omega = kTwoPi * f;
      cplx sp[3], ss[2];
      planewave::cell_slownesses(in, el, 1, 1, omega, sp, ss);
      const auto normal = pencil_eigenvalues(inertia_and_friction(c, omega, true), normal_stiffness(c));
      const auto shear = pencil_eigenvalues(shear_inertia_and_friction(c, omega, true), shear_stiffness(c));
      auto matched = [&](const auto& lambdas, const cplx* s, std::size_t n) {
        for (std::size_t w = 0; w < n; ++w) {
          const cplx expected = -omega * omega * s[w] * s[w];
          double best = 1e300;
          for (cplx l : lambdas) best = std::min(best, rel(l, expected));
          EXPECT_LT(best, 1e-10) << "wave " << w + 1 << ": " << expected;
        }
      };
      matched(normal, sp, 3);
      matched(shear, ss, 2);
    }
  }
}

// Inertia: a lossless column of uncoupled phases carries the wave equation
// of each; under the unit stress on solid 1, p33 = P1 kH cot(kH) with k =
// omega sqrt(p11 / P1). The same column cut into unequal layers gives the same.
TEST(LayeredExact, LosslessColumnFollowsTheWaveEquation) {
  LayerValues c{};
  c.lambda1 = 9.1e9, c.mu1 = 14e9, c.lambda3 = 3.3e9, c.mu3 = 3.1e9, c.m = 4.2e9;
  c.p11 = 1900, c.p33 = 700, c.p22 = 2600;
  const double H = 0.2, P1 = c.lambda1 + 2 * c.mu1;
  for (double kH : {0.3, 1.0, 1.5, 2.5}) {  // below and past the first resonance (pi/2)
    SCOPED_TRACE(kH);
    const double omega = kH / H / std::sqrt(c.p11 / P1);
    const double expected = P1 * kH / std::tan(kH);
    LayeredColumn one, three;
    one.layers = {{H, c}};
    three.layers = {{0.05, c}, {0.12, c}, {0.03, c}};
    EXPECT_LT(rel(exact_compressibility(one, omega, true, 1, 0).p33_1, expected), 1e-12);
    EXPECT_LT(rel(exact_compressibility(three, omega, true, 1, 0).p33_1, expected), 1e-12);
    // without the mass terms the same column is static: p33 = P1
    EXPECT_LT(rel(exact_compressibility(one, omega, false, 1, 0).p33_1, P1), 1e-14);
  }
}

// The shipped permafrost example up to 1 MHz, where the shortest decay
// length is far below a thousandth of a layer: the stable form gives the
// same answer whatever the cut of its layers (growing exponentials would not),
// reciprocal (C13 from the sides of test Z, C31 from the top of test X) and
// passive.
TEST(LayeredExact, StiffLayersAreStableReciprocalAndPassive) {
  std::ifstream data(std::string(ROCKFEM_SOURCE_DIR) + "/examples/permafrost_layered.dat");
  const SampleLayers s = sample_layers(data, "permafrost_layered.dat", driver::stiffness_profile(), false);
  ASSERT_EQ(s.column.layers.size(), 2u);
  LayeredColumn cut;  // every layer in three unequal parts
  for (const ExactLayer& l : s.column.layers)
    for (double part : {0.2, 0.5, 0.3}) cut.layers.push_back({part * l.thickness, l.c});
  for (double f : {10.0, 1e3, 1e5, 1e6}) {
    SCOPED_TRACE(f);
    const double omega = kTwoPi * f;
    const ExactStiffness e = exact_stiffness(s.column, omega), ec = exact_stiffness(cut, omega);
    const ExactCompressibility p = exact_compressibility(s.column, omega, false, s.s1, s.s3);
    const ExactCompressibility pc = exact_compressibility(cut, omega, false, s.s1, s.s3);
    for (auto [a, b] : {std::pair{e.c11, ec.c11}, {e.c13, ec.c13}, {e.c33, ec.c33}, {e.c55, ec.c55},
                        {p.p33_1, pc.p33_1}, {p.p33_3, pc.p33_3}, {p.p33_weighted, pc.p33_weighted}})
      EXPECT_LT(rel(a, b), 1e-12);
    EXPECT_LT(rel(e.c31, e.c13), 1e-12);
    for (cplx m : {e.c11, e.c33, e.c55, p.p33_1}) {
      EXPECT_TRUE(std::isfinite(m.real()) && std::isfinite(m.imag()));
      EXPECT_GT(m.imag(), 0.0);
    }
  }
  double shortest = 1e300;
  for (const ExactLayer& l : s.column.layers)
    for (cplx lambda : pencil_eigenvalues(inertia_and_friction(l.c, kTwoPi * 1e6, false), normal_stiffness(l.c)))
      if (lambda != 0.0) shortest = std::min(shortest, 1 / std::sqrt(lambda).real());
  EXPECT_LT(shortest, 1e-3 * s.column.layers[0].thickness);
}

}  // namespace
