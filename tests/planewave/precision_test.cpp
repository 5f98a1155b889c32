// Precision of the plane waves: every printed velocity and attenuation
// against the same formulas (E^-1 A, the characteristic cubic by Cardano's
// formula, the 2x2 shear block, the principal square roots) evaluated in
// quadruple precision from the same double-precision cell coefficients.
//
// The fast compressional and shear waves have squared slownesses many orders
// of magnitude below those of the slow diffusive waves, and an attenuation
// that rests on the tiny imaginary part of that small eigenvalue: evaluated
// as written in double precision, the determinant of E^-1 A, Cardano's formula
// and the difference (tr - root)/2 each cancel most of it away. Quadruple
// precision (113-bit significand) keeps some 20 correct digits through the
// same cancellations, far more than the comparison needs.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "input/data_file.hpp"
#include "input/porosity.hpp"
#include "planewave/plane_waves.hpp"
#include "rockphysics/e_modulus.hpp"
#include "rockphysics/mass_visco_coef.hpp"
#include "support/stop.hpp"

namespace {

// ---- quadruple-precision complex arithmetic --------------------------------
// GCC's __float128 arithmetic (+ - * /) comes with the compiler runtime; the
// square root and the cube root are found by Newton steps from the double
// values, which double the number of correct digits at each step.

__extension__ typedef __float128 quad;

quad q_abs(quad x) { return x < 0 ? -x : x; }

quad q_sqrt(quad x) {
  if (x <= 0) return 0;
  quad y = std::sqrt(static_cast<double>(x));
  for (int i = 0; i < 4; ++i) y = (y + x / y) / 2;
  return y;
}

struct QC {
  quad re = 0, im = 0;
};
QC operator+(QC a, QC b) { return {a.re + b.re, a.im + b.im}; }
QC operator-(QC a, QC b) { return {a.re - b.re, a.im - b.im}; }
QC operator*(QC a, QC b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
QC operator*(quad s, QC a) { return {s * a.re, s * a.im}; }
QC operator/(QC a, QC b) {
  const quad n = b.re * b.re + b.im * b.im;
  return {(a.re * b.re + a.im * b.im) / n, (a.im * b.re - a.re * b.im) / n};
}
QC q_of(double re, double im = 0.0) { return {re, im}; }
std::complex<double> to_double(QC a) { return {static_cast<double>(a.re), static_cast<double>(a.im)}; }
quad q_abs(QC a) { return q_sqrt(a.re * a.re + a.im * a.im); }

// Principal square root (real part never negative), in the form that does
// not cancel: the larger of the two parts first, the other from Im = 2 Re Im.
QC q_csqrt(QC z) {
  const quad m = q_abs(z);
  if (m == 0) return {};
  if (z.re >= 0) {
    const quad t = q_sqrt((m + z.re) / 2);
    return {t, z.im / (2 * t)};
  }
  const quad t = q_sqrt((m - z.re) / 2);
  return {q_abs(z.im) / (2 * t), z.im < 0 ? -t : t};
}

// Principal cube root: the double root with argument in (-pi/3, pi/3],
// polished by Newton steps on u^3 = z.
QC q_cbrt(QC z) {
  const std::complex<double> u0 = std::pow(to_double(z), 1.0 / 3.0);
  QC u = q_of(u0.real(), u0.imag());
  for (int i = 0; i < 6; ++i) u = u - (u * u * u - z) / (quad(3) * (u * u));
  return u;
}

// Cardano's formula as in the program: x = u - p/(3u) - b/(3a), u the
// principal cube root of z = sqrt((p/3)^3 + (q/2)^2) - q/2, then u rotated
// twice by 2 pi/3.
void q_cardano(QC a, QC b, QC c, QC d, QC x[3]) {
  const QC three = q_of(3.0);
  const QC s = b / (three * a);
  const QC ba = b / a;
  const QC p = c / a - ba * ba / three;
  const QC q = d / a + quad(2) * (s * s * s) - b * c / (three * a * a);
  const QC p3 = p / three;
  const QC half_q = quad(0.5) * q;
  const QC z = q_csqrt(p3 * p3 * p3 + half_q * half_q) - half_q;
  const QC rotation = {quad(-0.5), q_sqrt(3) / 2};
  QC u = q_cbrt(z);
  for (int k = 0; k < 3; ++k) {
    x[k] = u - p3 / u - s;
    u = u * rotation;
  }
}

// ---- the plane waves of one cell in quadruple precision ---------------------

struct CellCoefficients {
  double xlamce1, xlamce3, xne1, xne3, xne13, b1e, b2e, xme, d3e;
  double p11, p12, p13, p22, p23, p33, b11, b12, b22;
};

struct Waves {
  double velocity[5];     // vp1, vp2, vp3, vs1, vs2
  double attenuation[5];  // atp1, atp2, atp3, ats1, ats2
};

using QMat = QC[5][5];  // 0-based here: entry (i, j) of the program is m[i-1][j-1]

// Gauss-Jordan inverse with partial pivoting of the real, symmetric, positive
// definite stiffness (any exact method agrees to quadruple rounding).
void q_invert(QMat m) {
  QMat inv{};
  for (int i = 0; i < 5; ++i) inv[i][i] = q_of(1.0);
  for (int col = 0; col < 5; ++col) {
    int piv = col;
    for (int r = col + 1; r < 5; ++r)
      if (q_abs(m[r][col]) > q_abs(m[piv][col])) piv = r;
    for (int j = 0; j < 5; ++j) {
      std::swap(m[col][j], m[piv][j]);
      std::swap(inv[col][j], inv[piv][j]);
    }
    const QC d = m[col][col];
    for (int j = 0; j < 5; ++j) {
      m[col][j] = m[col][j] / d;
      inv[col][j] = inv[col][j] / d;
    }
    for (int r = 0; r < 5; ++r) {
      if (r == col) continue;
      const QC f = m[r][col];
      for (int j = 0; j < 5; ++j) {
        m[r][j] = m[r][j] - f * m[col][j];
        inv[r][j] = inv[r][j] - f * inv[col][j];
      }
    }
  }
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) m[i][j] = inv[i][j];
}

void wave_from(QC lambda, double& velocity, double& attenuation) {
  const QC s = q_csqrt(lambda);
  velocity = static_cast<double>(1 / s.re);
  attenuation = static_cast<double>(q_abs(s.im / s.re) * quad(54.57505014459279));
}

Waves quad_waves(const CellCoefficients& c, double omega) {
  QMat e{}, a{};
  auto sym = [](QMat m, int i, int j, QC v) {
    m[i - 1][j - 1] = v;
    m[j - 1][i - 1] = v;
  };
  const quad two = 2;
  sym(e, 1, 1, q_of(c.xlamce1) + two * q_of(c.xne1));
  sym(e, 1, 3, q_of(c.b1e));
  sym(e, 1, 4, q_of(c.xne13) + q_of(c.d3e));
  sym(e, 3, 3, q_of(c.xme));
  sym(e, 3, 4, q_of(c.b2e));
  sym(e, 4, 4, q_of(c.xlamce3) + two * q_of(c.xne3));
  sym(e, 2, 2, q_of(c.xne1));
  sym(e, 2, 5, quad(0.5) * q_of(c.xne13));
  sym(e, 5, 5, q_of(c.xne3));

  const QC om = q_of(omega);
  const QC f11 = q_of(0.0, c.b11) / om, f12 = q_of(0.0, c.b12) / om, f22 = q_of(0.0, c.b22) / om;
  const QC r11 = q_of(c.p11) - f11, r12 = q_of(c.p12) + f12, r13 = q_of(c.p13) + f11;
  const QC r22 = q_of(c.p22) - f22, r23 = q_of(c.p23) - f12, r33 = q_of(c.p33) - f11;
  sym(a, 1, 1, r11);
  sym(a, 1, 3, r12);
  sym(a, 1, 4, r13);
  sym(a, 3, 3, r22);
  sym(a, 3, 4, r23);
  sym(a, 4, 4, r33);
  sym(a, 2, 2, r11 - r12 * r12 / r22);
  sym(a, 2, 5, r13 - r12 * r23 / r22);
  sym(a, 5, 5, r33 - r23 * r23 / r22);

  q_invert(e);
  QMat s{};
  for (int i = 0; i < 5; ++i)
    for (int l = 0; l < 5; ++l)
      for (int m = 0; m < 5; ++m) s[i][l] = s[i][l] + e[i][m] * a[m][l];

  // Compressional: characteristic cubic of rows and columns 1, 3, 4.
  const int ix[3] = {0, 2, 3};
  auto m = [&](int i, int j) { return s[ix[i]][ix[j]]; };
  const QC t = m(0, 0) + m(1, 1) + m(2, 2);
  const QC c2 = (m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0)) + (m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0)) +
                (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1));
  const QC det = m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
                 m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
                 m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
  QC lambda[3];
  q_cardano(q_of(1.0), QC{} - t, c2, QC{} - det, lambda);

  // Shear: rows and columns 2, 5.
  const QC tr = s[1][1] + s[4][4];
  const QC d2 = s[1][1] * s[4][4] - s[1][4] * s[4][1];
  const QC root = q_csqrt(tr * tr - quad(4) * d2);
  const QC lambda_s[2] = {quad(0.5) * (tr + root), quad(0.5) * (tr - root)};

  Waves w{};
  for (int n = 0; n < 3; ++n) wave_from(lambda[n], w.velocity[n], w.attenuation[n]);
  for (int n = 0; n < 2; ++n) wave_from(lambda_s[n], w.velocity[3 + n], w.attenuation[3 + n]);
  return w;
}

// ---- the program's values ---------------------------------------------------

// The number printed right after `label` in the trace.
double value_after(const std::string& trace, const std::string& label) {
  const auto pos = trace.find(label);
  if (pos == std::string::npos) {
    ADD_FAILURE() << "no '" << label << "' in\n" << trace;
    return std::nan("");
  }
  return std::strtod(trace.c_str() + pos + label.size(), nullptr);
}

Waves printed_waves(const CellCoefficients& c, double omega) {
  rockphysics::ElasticCoefficients el(1, 1);
  rockphysics::InertialCoefficients in(1, 1);
  el.xlamce1_m(1, 1) = c.xlamce1;
  el.xlamce3_m(1, 1) = c.xlamce3;
  el.xne1_m(1, 1) = c.xne1;
  el.xne3_m(1, 1) = c.xne3;
  el.xne13_m(1, 1) = c.xne13;
  el.b1e_m(1, 1) = c.b1e;
  el.b2e_m(1, 1) = c.b2e;
  el.xme_m(1, 1) = c.xme;
  el.d3e_m(1, 1) = c.d3e;
  in.p11_e(1, 1) = c.p11;
  in.p12_e(1, 1) = c.p12;
  in.p13_e(1, 1) = c.p13;
  in.p22_e(1, 1) = c.p22;
  in.p23_e(1, 1) = c.p23;
  in.p33_e(1, 1) = c.p33;
  in.b11(1, 1) = c.b11;
  in.b12(1, 1) = c.b12;
  in.b22(1, 1) = c.b22;
  std::ostringstream out;
  planewave::plane_wave_velocities(1, 1, omega, in, el, planewave::PlaneWaveTrace{false}, out);
  const std::string t = out.str();
  Waves w{};
  const char* v[5] = {"vp1 = ", "vp2 = ", "vp3 = ", "vs1 = ", "vs2 = "};
  const char* at[5] = {" atp1 = ", " atp2 = ", " atp3 = ", " ats1 = ", " ats2 = "};
  for (int n = 0; n < 5; ++n) {
    w.velocity[n] = value_after(t, v[n]);
    w.attenuation[n] = value_after(t, at[n]);
  }
  return w;
}

// The coefficients of cell (1,1) of a shipped example as comptest computes
// them: the data file as read, every cell of material 1, the porosity field
// of the example, the rate-dependent terms at the lowest frequency, the
// solid-solid friction b13 added to b11 and the grain radii in double
// precision. No trace line is wanted here.
constexpr rockphysics::EModulusTrace kNoElasticTrace{
    .consolidation_lines = false, .shaley_fraction_lines = false, .krief_moduli_lines = false};
constexpr rockphysics::MassViscoVariant kComptestFriction{.physics = {.single_precision_radii = false, .b11_adds_b13 = true},
     .trace = {.entry_line = false,
               .shaley_fractions = rockphysics::MassViscoVariant::ShaleyFractions::Record,
               .coef_b13_line = false,
               .radii_lines = rockphysics::MassViscoVariant::RadiiLines::None,
               .split_friction_lines = false,
               .friction_block_twice = false,
               .blank_after_control2 = false}};

struct ExampleCell {
  CellCoefficients c;
  double omega;
};

ExampleCell example_cell(const std::string& data_file, const std::string& porosity_file = "") {
  std::ifstream file(data_file);
  EXPECT_TRUE(file) << data_file;
  support::LineSource src(file, data_file);
  std::ostringstream sink;
  const input::DataFile d = input::read_data_file(src, sink, input::EchoStyle::GpaMetres);
  const input::RunParameters& run = d.run;
  const support::CellArray<int> matnum(run.nx, run.ny, 1);
  support::CellArray<double> phi(run.nx, run.ny);
  input::porosity(run.nx, run.ny, d.layers.phi_layer_m, run.model, phi, porosity_file);
  const double omega = 2.0 * std::numbers::pi * run.frec_min;
  rockphysics::ElasticCoefficients el(run.nx, run.ny);
  rockphysics::e_modulus(run, d.layers, matnum, phi, omega, kNoElasticTrace, sink, el);
  rockphysics::InertialCoefficients in(run.nx, run.ny);
  rockphysics::mass_visco_coef(run, d.layers, matnum, phi, kComptestFriction, sink, in);
  const CellCoefficients c{.xlamce1 = el.xlamce1_m(1, 1), .xlamce3 = el.xlamce3_m(1, 1),
                           .xne1 = el.xne1_m(1, 1),       .xne3 = el.xne3_m(1, 1),
                           .xne13 = el.xne13_m(1, 1),     .b1e = el.b1e_m(1, 1),
                           .b2e = el.b2e_m(1, 1),         .xme = el.xme_m(1, 1),
                           .d3e = el.d3e_m(1, 1),         .p11 = in.p11_e(1, 1),
                           .p12 = in.p12_e(1, 1),         .p13 = in.p13_e(1, 1),
                           .p22 = in.p22_e(1, 1),         .p23 = in.p23_e(1, 1),
                           .p33 = in.p33_e(1, 1),         .b11 = in.b11(1, 1),
                           .b12 = in.b12(1, 1),           .b22 = in.b22(1, 1)};
  return {c, omega};
}

const std::string kExamples = std::string(ROCKFEM_SOURCE_DIR) + "/examples/";

::testing::AssertionResult rel_near(double actual, double expected, double tol) {
  if (std::abs(actual - expected) <= tol * std::abs(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "actual " << actual << " expected " << expected << " (relative tolerance "
                                       << tol << ")";
}

// A synthetic cell: stiff frame, water, softer solid 3 with friction.
const CellCoefficients kLossyCell{.xlamce1 = 8e9, .xlamce3 = 3e9, .xne1 = 12e9, .xne3 = 2e9, .xne13 = 1e9,
                                  .b1e = 2e9,     .b2e = 0.5e9,   .xme = 4e9,   .d3e = 0.5e9, .p11 = 2000,
                                  .p12 = -50,     .p13 = -30,     .p22 = 3000,  .p23 = -40,   .p33 = 600,
                                  .b11 = 1e5,     .b12 = 5e4,     .b22 = 1e6};

TEST(PlaneWavePrecision, VelocitiesAndAttenuationsMatchQuadruplePrecision) {
  struct Case {
    std::string name;
    CellCoefficients c;
    double omega;
  };
  std::vector<Case> cases;
  for (const auto& [name, data, frac] : {
           std::tuple<std::string, std::string, std::string>{"permafrost example", "permafrost_layered.dat", ""},
           {"shaley-sand example", "shaley_sand_layered.dat", ""},
           {"fractal example", "fractal/shaley_sand_fractal.dat", "fractal/porosity.frac"}}) {
    const ExampleCell ex = example_cell(kExamples + data, frac.empty() ? "" : kExamples + frac);
    cases.push_back({name, ex.c, ex.omega});
    // The same cell across the sweep of the examples and beyond: the fast
    // waves' attenuation falls with the friction term b/omega.
    cases.push_back({name + " at 1 kHz", ex.c, 2.0 * std::numbers::pi * 1e3});
    cases.push_back({name + " at 0.01 Hz", ex.c, 2.0 * std::numbers::pi * 1e-2});
  }
  cases.push_back({"lossy synthetic cell at 50 Hz", kLossyCell, 2.0 * std::numbers::pi * 50.0});
  cases.push_back({"lossy synthetic cell at 1 MHz", kLossyCell, 2.0 * std::numbers::pi * 1e6});

  const char* names[5] = {"vp1", "vp2", "vp3", "vs1", "vs2"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Waves want = quad_waves(c.c, c.omega);
    const Waves got = printed_waves(c.c, c.omega);
    for (int n = 0; n < 5; ++n) {
      EXPECT_TRUE(rel_near(got.velocity[n], want.velocity[n], 1e-12)) << names[n];
      EXPECT_GT(want.attenuation[n], 0.0) << names[n] << ": every wave of a cell with friction is attenuated";
      EXPECT_TRUE(rel_near(got.attenuation[n], want.attenuation[n], 1e-3)) << "attenuation of " << names[n];
    }
  }
}

}  // namespace
