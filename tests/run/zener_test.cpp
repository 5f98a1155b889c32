// The generalized Zener model: the pencil, the reciprocal of a Debye
// compliance against the standard linear solid's closed form, the compressed
// fit, and the files a reduced sweep writes (their pencil model against the
// computed curve, passivity of the fitted one, which programs write none).
#include "run/zener.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/run_helpers.hpp"

using namespace testing_support;

namespace {

using cplx = std::complex<double>;

std::vector<std::vector<double>> rows_named(const std::string& text, const std::string& name) {
  std::vector<std::vector<double>> rows;
  for (const std::string& l : lines_of(text)) {
    std::istringstream in(l);
    std::string first;
    if (!(in >> first) || first != name) continue;
    std::vector<double> v;
    for (std::string item; in >> item;) v.push_back(std::stod(item));
    rows.push_back(v);
  }
  return rows;
}

// The model of a "NAME_pencil" block, or of a fitted "NAME" block.
driver::ZenerModel model_of(const std::string& file, const std::string& name, bool fitted) {
  driver::ZenerModel z;
  for (const auto& r : rows_named(file, fitted ? name : name + "_pencil")) {
    if (fitted ? r.size() == 5 && r[0] == std::floor(r[0]) && r[1] > 1e3 : r.size() == 2) {
      z.unrelaxed = r[fitted ? 1 : 0];
    } else {
      z.tau.push_back(r[1]);
      z.a.push_back(r[2]);
    }
  }
  return z;
}

}  // namespace

TEST(Zener, PencilGivesKOrthonormalVectorsOfRPhiEqualsMuKPhi) {
  const std::size_t m = 3;
  const std::vector<double> k = {4, 1, 0, 1, 3, 1, 0, 1, 2};
  const std::vector<double> r = {1, 0.5, 0, 0.5, 1, 0, 0, 0, 0};  // semidefinite: one mode without friction
  std::vector<double> mu, phi;
  ASSERT_TRUE(driver::symmetric_pencil(k, r, m, mu, phi));
  int zero = 0;
  for (std::size_t j = 0; j < m; ++j) {
    EXPECT_GE(mu[j], 0.0);
    if (mu[j] < 1e-12) ++zero;
    for (std::size_t i = 0; i < m; ++i) {
      double rp = 0.0, kp = 0.0;
      for (std::size_t p = 0; p < m; ++p) {
        rp += r[i * m + p] * phi[p * m + j];
        kp += k[i * m + p] * phi[p * m + j];
      }
      EXPECT_NEAR(rp, mu[j] * kp, 1e-12);
    }
    for (std::size_t l = 0; l < m; ++l) {
      double pkp = 0.0;
      for (std::size_t i = 0; i < m; ++i)
        for (std::size_t p = 0; p < m; ++p) pkp += phi[i * m + j] * k[i * m + p] * phi[p * m + l];
      EXPECT_NEAR(pkp, j == l ? 1.0 : 0.0, 1e-12);
    }
  }
  EXPECT_EQ(zero, 1);
  EXPECT_FALSE(driver::symmetric_pencil({1, 2, 2, 1}, {1, 0, 0, 1}, 2, mu, phi)) << "K not positive definite";
}

// One Debye term in the compliance, J = J_U + c / (1 + i omega t), is the
// standard linear solid M = 1 / J: M_U = 1/J_U, M_R = 1/(J_U + c), relaxation
// time t J_U / (J_U + c).
TEST(Zener, ReciprocalOfADebyeComplianceIsTheStandardLinearSolid) {
  const double ju = 2e-11, c = 5e-12, t = 3e-3;
  const driver::ZenerModel z = driver::zener_from_compliance(ju, {t}, {c});
  ASSERT_EQ(z.tau.size(), 1u);
  EXPECT_NEAR(z.unrelaxed, 1.0 / ju, 1e-12 / ju);
  EXPECT_NEAR(z.relaxed(), 1.0 / (ju + c), 1e-9 / (ju + c));
  EXPECT_NEAR(z.tau[0], t * ju / (ju + c), 1e-12 * t);
  // three terms: the reciprocal of the compliance at every frequency
  const std::vector<double> ts = {1e-4, 2e-3, 5e-1}, cs = {1e-12, 4e-12, 2e-12};
  const driver::ZenerModel three = driver::zener_from_compliance(ju, ts, cs);
  ASSERT_EQ(three.tau.size(), 3u);
  for (double omega : {0.0, 1.0, 3e2, 1e4, 1e7}) {
    cplx j(ju, 0.0);
    for (std::size_t k = 0; k < ts.size(); ++k) j += cs[k] / cplx(1.0, omega * ts[k]);
    EXPECT_LT(std::abs(three.modulus(omega) * j - 1.0), 1e-12) << omega;
  }
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_GT(three.tau[k], 0.0);
    EXPECT_GT(three.a[k], 0.0);
  }
}

// Non-negative least squares on Debye columns (the fit's design matrix) for a
// curve that needs negative strengths, so that bounds bind: from zero and from
// the starts the elimination of mechanisms uses (the answer without one of its
// columns, or anything positive), the answer meets the optimality conditions
// (x >= 0; the gradient A^T (b - A x) zero where x > 0 and not positive where
// x = 0), and every start reaches the same misfit.
TEST(Zener, NonNegativeLeastSquaresMeetsItsOptimalityConditionsFromAnyStart) {
  const std::size_t cols = 8, freqs = 30, rows = 2 * freqs;
  std::vector<double> a(rows * cols), b(rows, 0.0);
  const double truth[cols] = {0.3, -0.2, 0.5, 0.0, -0.4, 0.8, 0.1, -0.3};
  for (std::size_t i = 0; i < freqs; ++i) {
    const double w = std::pow(10.0, 5.0 * static_cast<double>(i) / (freqs - 1));  // 1 to 1e5 rad/s
    for (std::size_t c = 0; c < cols; ++c) {
      const double tau = std::pow(10.0, -5.0 + 0.8 * static_cast<double>(c));
      const cplx d = 1.0 / cplx(1.0, w * tau);
      a[2 * i * cols + c] = d.real();
      a[(2 * i + 1) * cols + c] = d.imag();
      b[2 * i] += truth[c] * d.real();
      b[2 * i + 1] += truth[c] * d.imag();
    }
  }
  auto misfit = [&](const std::vector<double>& x) {
    double sum = 0.0;
    for (std::size_t i = 0; i < rows; ++i) {
      double r = b[i];
      for (std::size_t c = 0; c < cols; ++c) r -= a[i * cols + c] * x[c];
      sum += r * r;
    }
    return std::sqrt(sum);
  };
  const std::vector<double> cold = driver::nonnegative_least_squares(a, rows, cols, b);
  std::vector<double> without_one = cold, positive(cols, 1.0);
  for (double& v : without_one)
    if (v > 0.0) {
      v = 0.0;  // the first column of the answer left out, as a candidate of the elimination
      break;
    }
  const std::vector<double>* const starts[] = {nullptr, &without_one, &positive};
  for (const std::vector<double>* start : starts) {
    SCOPED_TRACE(start == nullptr ? "from zero" : start == &positive ? "from all ones" : "from a column left out");
    const std::vector<double> x = driver::nonnegative_least_squares(a, rows, cols, b, start);
    ASSERT_EQ(x.size(), cols);
    std::size_t bound = 0;
    for (std::size_t c = 0; c < cols; ++c) {
      EXPECT_GE(x[c], 0.0);
      double g = 0.0;
      for (std::size_t i = 0; i < rows; ++i) {
        double r = b[i];
        for (std::size_t k = 0; k < cols; ++k) r -= a[i * cols + k] * x[k];
        g += a[i * cols + c] * r;
      }
      if (x[c] > 0.0) {
        EXPECT_NEAR(g, 0.0, 1e-9) << "column " << c;
      } else {
        EXPECT_LE(g, 1e-9) << "column " << c;
        ++bound;
      }
    }
    EXPECT_GT(bound, 0u) << "the bounds bind";
    EXPECT_NEAR(misfit(x), misfit(cold), 1e-12 * (1.0 + misfit(cold)));
  }
}

TEST(Zener, CompressionKeepsAFewMechanismsPassiveWithinItsStatedDeviation) {
  driver::ZenerModel exact{.unrelaxed = 3.0e10, .tau = {}, .a = {}};
  for (int k = 0; k < 30; ++k) {  // a broad spectrum of relaxations over 4 decades
    exact.tau.push_back(1e-5 * std::pow(10.0, k / 7.5));
    exact.a.push_back(1e8 * (1.0 + std::sin(0.4 * k)));
  }
  const double lo = 2 * std::numbers::pi * 10.0, hi = 2 * std::numbers::pi * 1e4;
  double previous = 1e300;
  for (int n : {1, 3, 5, 8}) {
    SCOPED_TRACE(n);
    const driver::CompressedZener fit = driver::compress_zener(exact, lo, hi, n);
    EXPECT_LE(fit.model.tau.size(), static_cast<std::size_t>(n));
    for (std::size_t j = 0; j < fit.model.tau.size(); ++j) {
      EXPECT_GT(fit.model.tau[j], 0.0);
      EXPECT_GT(fit.model.a[j], 0.0);
      if (j > 0) {
        EXPECT_GT(fit.model.tau[j], fit.model.tau[j - 1]);
      }
    }
    // the stated deviation is the largest over the band (checked on a grid of its own)
    double largest_q = 0.0, q_dev = 0.0;
    for (int i = 0; i <= 300; ++i) {
      const double w = lo * std::pow(hi / lo, i / 300.0);
      const cplx e = exact.modulus(w), m = fit.model.modulus(w);
      EXPECT_GE(m.imag(), 0.0) << "passive";
      largest_q = std::max(largest_q, 1000 * e.imag() / e.real());
      q_dev = std::max(q_dev, std::abs(1000 * m.imag() / m.real() - 1000 * e.imag() / e.real()));
    }
    EXPECT_LE(q_dev / largest_q, fit.qinv_deviation * 1.05 + 1e-6);
    EXPECT_LE(fit.qinv_deviation, previous * (1 + 1e-9)) << "more mechanisms fit no worse";
    previous = fit.qinv_deviation;
    if (n >= 8) {
      EXPECT_LT(fit.qinv_deviation, 0.01);
    }
  }
}

// The files of a reduced sweep: comptest writes p33, stiffness C11, C33, C55
// fitted and C13 from its pencil; the pencil model reproduces the computed
// curve of the results table; the fitted one is passive and within the
// deviation it states. sheartest and comptest_mass write none.
TEST(Zener, ReducedSweepsWriteTheModelOfTheirConjugateReadings) {
  Sample s;
  s.nx = 4;
  s.ny = 6;
  s.frec_min = 1.0;
  s.frec_max = 1.0e4;
  s.nfrec = 9;
  s.layers[1].phi_layer_m = 0.08;
  s.layers[1].capa_1_0 = 1e-10;
  const std::string data = data_file(s);
  struct Case {
    const char* program;
    const char* file;
    std::vector<std::pair<std::string, std::pair<int, int>>> readings;  // name, its (Re, Im) table columns
    std::vector<std::string> pencil_only;
  };
  const Case cases[] = {
      {"comptest", "zener_p33.dat", {{"p33", {2, 3}}}, {}},
      {"stiffness", "zener_stiffness.dat", {{"C11", {2, 3}}, {"C33", {6, 7}}, {"C55", {8, 9}}}, {"C13"}},
  };
  const double two_pi = 2 * std::numbers::pi;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const RunResult r = run_program(c.program, data, "", {.args = "--sweep --reduced --mechanisms 4"});
    ASSERT_EQ(r.status, 7) << r.errors;
    ASSERT_TRUE(r.has(c.file)) << "renamed at the normal end";
    const std::string file = r.file(c.file);
    const auto table = table_rows(r.file(std::string(c.program) == "comptest" ? "sweep_p33.dat" : "stiffness.dat"));
    ASSERT_EQ(table.size(), 9u);
    for (const auto& [name, cols] : c.readings) {
      SCOPED_TRACE(name);
      const driver::ZenerModel pencil = model_of(file, name, false);
      const driver::ZenerModel fitted = model_of(file, name, true);
      ASSERT_FALSE(pencil.tau.empty());
      EXPECT_LE(fitted.tau.size(), 4u);
      const double deviation = rows_named(file, name).at(0).at(3);
      // the band's largest 1000/Q, from the pencil model on a fine grid
      double largest_q = driver::kLosslessInverseQ;  // (C55 of this sample is lossless)
      for (int i = 0; i <= 400; ++i) {
        const cplx m = pencil.modulus(two_pi * std::pow(10.0, 4.0 * i / 400.0));
        largest_q = std::max(largest_q, 1000 * m.imag() / m.real());
      }
      for (const auto& row : table) {
        const cplx computed(row[static_cast<std::size_t>(cols.first)], row[static_cast<std::size_t>(cols.second)]);
        const double w = two_pi * row[0];
        EXPECT_LT(std::abs(pencil.modulus(w) - computed), 1e-6 * std::abs(computed)) << row[0] << " Hz";
        const cplx f = fitted.modulus(w);
        EXPECT_GE(f.imag(), 0.0);
        EXPECT_LE(std::abs(1000 * f.imag() / f.real() - 1000 * computed.imag() / computed.real()),
                  (deviation + 1e-6) * largest_q * 1.01)
            << row[0] << " Hz";
      }
      for (std::size_t j = 0; j < fitted.tau.size(); ++j) {
        EXPECT_GT(fitted.tau[j], 0.0);
        EXPECT_GT(fitted.a[j], 0.0);
      }
    }
    for (const std::string& name : c.pencil_only) {
      EXPECT_FALSE(model_of(file, name, false).tau.empty()) << name;
      EXPECT_TRUE(rows_named(file, name).empty()) << name << " is not fitted";
    }
  }
  for (const char* program : {"sheartest", "comptest_mass"}) {
    Sample small = s;
    small.frec_max = 1e3;
    const RunResult r = run_program(program, data_file(small), "", {.args = "--sweep --reduced"});
    ASSERT_EQ(r.status, std::string(program) == "comptest_mass" ? 40 : 7) << r.errors;
    EXPECT_FALSE(r.has("zener_p33.dat"));
    EXPECT_FALSE(r.has("zener_p55.dat"));
  }
}

// A two-phase sample of layers that differ a little in their water
// proportion (White's mesoscopic flow, a single relaxation): the pencil's
// model holds one dominant mechanism, at the frequency where 1000/Q peaks.
TEST(Zener, WhiteLayeringGivesOneDominantMechanismAtItsPeak) {
  Sample s;
  s.nx = 2;
  s.ny = 20;
  s.sample_length = 0.2;
  s.frec_min = 1e-2;
  s.frec_max = 1e6;
  s.nfrec = 81;  // ten per decade
  for (Layer& l : s.layers) {  // a vanishing third phase: grains and water
    l.s3 = 1e-6;
    l.coef_b13 = 0.0;
  }
  s.layers[0].phi_layer_m = 0.25;
  s.layers[1].phi_layer_m = 0.20;
  const RunResult r = run_program("comptest", data_file(s), "", {.args = "--sweep --reduced"});
  ASSERT_EQ(r.status, 7) << r.errors;
  const driver::ZenerModel pencil = model_of(r.file("zener_p33.dat"), "p33", false);
  ASSERT_FALSE(pencil.a.empty()) << r.file("zener_p33.dat");
  std::size_t dominant = 0;
  double sum = 0.0;
  for (std::size_t j = 0; j < pencil.a.size(); ++j) {
    sum += pencil.a[j];
    if (pencil.a[j] > pencil.a[dominant]) dominant = j;
  }
  EXPECT_GT(pencil.a[dominant], 0.6 * sum);
  double peak = 0.0, peak_frec = 0.0;
  for (const auto& row : table_rows(r.file("sweep_p33.dat")))
    if (row[5] > peak) {
      peak = row[5];
      peak_frec = row[0];
    }
  const double f = 1.0 / (2 * std::numbers::pi * pencil.tau[dominant]);
  EXPECT_LT(std::abs(std::log10(f / peak_frec)), std::log10(2.0)) << f << " Hz against the peak at " << peak_frec;
}
