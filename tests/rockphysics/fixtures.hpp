#pragma once
// Small samples for the constitutive-model tests: one layer record per rock
// model (SI units), grids with a chosen material and porosity per cell, the
// trace variants of the three programs, and trace-line helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "input/data_file.hpp"
#include "experiment/profile.hpp"
#include "helpers/text_lines.hpp"
#include "support/constants.hpp"
#include "rockphysics/coefficients.hpp"
#include "rockphysics/e_modulus.hpp"
#include "rockphysics/mass_visco_coef.hpp"
#include "support/fortran_format.hpp"

namespace rp_test {

using support::kTwoPi;

// One layer's properties.
struct Layer {
  double akf, ro2, eta, ro1, ro3, phi_a_m, capa_1_0, capa_3_0, s3, rs1, rs3, coef_b13, ak_air, xmu_air, ak_s1,
      xmu_s1, ak_s3, xmu_s3;
};

// Ice-bearing sand (permafrost model).
inline Layer permafrost_layer() {
  return {2.25e9, 1000.0, 1.8e-3, 2650.0, 920.0, 0.30, 1e-12, 1e-13, 0.0, 5e-5, 1e-6, 5e7, 1.4e5, 1e3,
          38e9,   44e9,   8.6e9,  3.7e9};
}
// Sand with 20 % clay in its matrix (shaley-sand model).
inline Layer shaley_layer() {
  return {2.25e9, 1000.0, 1.8e-3, 2650.0, 2580.0, 0.35, 1e-12, 1e-13, 0.20, 2e-5, 1e-6, 1e7, 1e6, 1e3,
          37e9,   44e9,   21e9,   7e9};
}

inline void set_layer(input::LayerTable& t, int m, const Layer& l) {
  t.akf(m) = l.akf;
  t.ro2(m) = l.ro2;
  t.eta(m) = l.eta;
  t.ro1(m) = l.ro1;
  t.ro3(m) = l.ro3;
  t.phi_a_m(m) = l.phi_a_m;
  t.capa_1_0(m) = l.capa_1_0;
  t.capa_3_0(m) = l.capa_3_0;
  t.s3(m) = l.s3;
  t.rs1(m) = l.rs1;
  t.rs3(m) = l.rs3;
  t.coef_b13(m) = l.coef_b13;
  t.ak_air(m) = l.ak_air;
  t.xmu_air(m) = l.xmu_air;
  t.ak_s1(m) = l.ak_s1;
  t.xmu_s1(m) = l.xmu_s1;
  t.ak_s3(m) = l.ak_s3;
  t.xmu_s3(m) = l.xmu_s3;
}

// A sample of nx x ny cells, all of material 1 with water proportion phi,
// made of `layer1` (material 1) and `layer2` (material 2).
struct Sample {
  input::RunParameters run;
  input::LayerTable layers;
  support::CellArray<int> matnum;
  support::CellArray<double> phi;
  rockphysics::ElasticCoefficients elastic;
  rockphysics::InertialCoefficients inertial;

  Sample(int key_model, int nx, int ny, double phi0, const Layer& layer1, const Layer& layer2)
      : matnum(nx, ny, 1), phi(nx, ny, phi0), elastic(nx, ny), inertial(nx, ny) {
    run.nx = nx;
    run.ny = ny;
    run.key_model = key_model;
    run.nlayers = 2;
    set_layer(layers, 1, layer1);
    set_layer(layers, 2, layer2);
  }
  Sample(int key_model, int nx, int ny, double phi0, const Layer& layer)
      : Sample(key_model, nx, ny, phi0, layer, layer) {}
};

inline Sample permafrost_sample(int nx = 1, int ny = 1) { return Sample(0, nx, ny, 0.10, permafrost_layer()); }
inline Sample shaley_sample(int nx = 1, int ny = 1) { return Sample(1, nx, ny, 0.20, shaley_layer()); }

// Reference angular frequencies of the two samples (10 Hz and 100 Hz).
inline constexpr double kOmegaPermafrost = kTwoPi * 10.0;
inline constexpr double kOmegaShaley = kTwoPi * 100.0;

// Trace variants of the three programs, as the programs' own profiles hold them.
using ET = rockphysics::EModulusTrace;
inline const ET& kComptestElastic = driver::comptest_profile().e_modulus;
inline const ET& kComptestMassElastic = driver::comptest_mass_profile().e_modulus;
inline const ET& kSheartestElastic = driver::sheartest_profile().e_modulus;

using MV = rockphysics::MassViscoVariant;
inline const MV& kComptestInertial = driver::comptest_profile().mass_visco;
inline const MV& kComptestMassInertial = driver::comptest_mass_profile().mass_visco;
inline const MV& kSheartestInertial = driver::sheartest_profile().mass_visco;

// ---- trace lines ----

using testing_support::lines_of;

// What a trace line must look like: an empty line, a list-directed line
// starting with its label, or a formatted line starting with its text.
struct Expect {
  std::string prefix;  // empty: the line must be empty
};
inline Expect E() { return {""}; }
inline Expect L(std::string_view label) { return {support::list_directed({label})}; }
inline Expect F(std::string_view text) { return {std::string(text)}; }

inline void append(std::vector<Expect>& to, const std::vector<Expect>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// Checks the trace line by line against the expected sequence.
inline void expect_trace(const std::string& text, const std::vector<Expect>& expected) {
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_EQ(lines.size(), expected.size()) << text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (expected[i].prefix.empty()) {
      EXPECT_EQ(lines[i], "") << "line " << i + 1;
    } else {
      EXPECT_EQ(lines[i].rfind(expected[i].prefix, 0), 0u)
          << "line " << i + 1 << ": \"" << lines[i] << "\" does not start with \"" << expected[i].prefix << "\"";
    }
  }
}

// The line that starts with the label (list-directed), or "" if none.
inline std::string line_with(const std::string& text, std::string_view label) {
  const std::string prefix = support::list_directed({label});
  for (const std::string& l : lines_of(text))
    if (l.rfind(prefix, 0) == 0) return l;
  return "";
}

// The numbers written after the label of a list-directed line.
inline std::vector<double> values_after(const std::string& text, std::string_view label) {
  const std::string l = line_with(text, label);
  std::vector<double> v;
  if (l.empty()) return v;
  const char* p = l.c_str() + support::list_directed({label}).size();
  for (;;) {
    char* end = nullptr;
    const double x = std::strtod(p, &end);
    if (end == p) break;
    v.push_back(x);
    p = end;
  }
  return v;
}

inline ::testing::AssertionResult rel_near(double actual, double expected, double tol) {
  if (std::abs(actual - expected) <= tol * std::abs(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "actual " << actual << " expected " << expected << " (relative tolerance "
                                       << tol << ")";
}

}  // namespace rp_test
