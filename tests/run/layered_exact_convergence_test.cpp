// The finite-element programs converge to the exact answer of a layered
// sample (helpers/layered_exact.hpp): on small two-layer samples, with the
// coefficients the programs compute for each layer, the stiffness program's
// C11, C13, C33, C55 and comptest's p33 (deltavol1) approach the exact value
// as --refine K grows, and come within a few per mille; at a frequency where
// the diffusion is well resolved, faster than first order (the element's
// rate is second order): a reference off by more than that error would stall it.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "experiment/profile.hpp"
#include "experiment/stiffness_experiment.hpp"
#include "helpers/layered_exact.hpp"
#include "helpers/layered_sample.hpp"
#include "helpers/run_helpers.hpp"
#include "helpers/solve_tolerance.hpp"

namespace {

using namespace testing_support;
using exact::cplx;

// A reading of a program's table: its name and the columns of its real and
// imaginary parts.
struct Reading {
  const char* name;
  std::size_t re;
};

// The program's readings at each frequency of its sweep table: [frequency][reading].
std::vector<std::vector<cplx>> fe_readings(const std::string& program, const std::string& data,
                                           const std::string& args, const std::vector<Reading>& readings,
                                           std::vector<double>& frequencies) {
  const RunResult r = run_program(program, data, "", {.args = "--sweep " + args});
  EXPECT_EQ(r.status, program == "comptest_mass" ? 40 : 7) << program << " " << args << ": " << r.errors;
  const auto rows = table_rows(r.file(program == "stiffness" ? "stiffness.dat" : "sweep_p33.dat"));
  std::vector<std::vector<cplx>> out;
  frequencies.clear();
  for (const auto& row : rows) {
    frequencies.push_back(row[0]);
    std::vector<cplx> v;
    for (const Reading& m : readings) v.emplace_back(row[m.re], row[m.re + 1]);
    out.push_back(v);
  }
  return out;
}

// The exact readings of the same sample for the same program.
std::vector<cplx> exact_readings(const std::string& program, const std::string& data, bool stack, double frec) {
  const driver::Profile& profile =
      program == "comptest_mass" ? driver::comptest_mass_profile() : driver::stiffness_profile();
  std::istringstream in(data);
  const exact::SampleLayers s = exact::sample_layers(in, "data", profile, stack);
  const double omega = 2 * M_PI * frec;
  if (program == "stiffness") {
    const exact::ExactStiffness e = exact::exact_stiffness(s.column, omega);
    return {e.c11, 0.5 * (e.c13 + e.c31), e.c33, e.c55};
  }
  return {exact::exact_compressibility(s.column, omega, program == "comptest_mass", s.s1, s.s3).p33_1};
}

const std::vector<Reading> kStiffness = {{"C11", 2}, {"C13", 4}, {"C33", 6}, {"C55", 8}};
const std::vector<Reading> kModulus = {{"p33 (deltavol1)", 2}};

struct Case {
  const char* name;
  Sample sample;
  bool stack;                      // --layer-stack
  std::vector<std::string> programs;
  std::vector<int> refine;         // the levels K, increasing
  double finest;                   // the largest relative error of the finest level
  bool second_order_first;         // at the first frequency the error falls faster than first order (2.5 per halving)
};

// Two layers of nl rows each (the sample's nx x 2 nl cells); the records
// differ by `upper`.
Sample two_layers(int key_model, int nx, int nl, double length, double f1, double f2, Layer lower, Layer upper) {
  Sample s;
  s.key_model = key_model;
  s.nx = nx;
  s.ny = 2 * nl;
  s.sample_length = length;
  s.frec_min = f1;
  s.frec_max = f2;
  s.nfrec = 2;
  lower.nl = upper.nl = nl;
  s.layers = {lower, upper};
  return s;
}

std::vector<Case> cases() {
  std::vector<Case> out;
  // three phases: permafrost of water proportions 0.10 and 0.25 in an absolute
  // porosity of 0.30 (the shipped example's records), the two halves of the
  // default model; 1 Hz and the attenuation peak near 100 Hz
  Layer ice;
  ice.eta = 1.8e-3, ice.ro3 = 920.0, ice.phi_a_m = 0.30, ice.coef_b13 = 5.0e7, ice.ak_air = 1.4e5;
  ice.ak_s1 = 38.0e9, ice.ak_s3 = 8.6e9, ice.xmu_s3 = 3.7e9;
  Layer ice_lower = ice, ice_upper = ice;
  ice_lower.phi_layer_m = 0.10;
  ice_upper.phi_layer_m = 0.25;
  out.push_back({"three-phase permafrost, two halves", two_layers(0, 2, 4, 0.2, 1.0, 100.0, ice_lower, ice_upper),
                 false, {"stiffness", "comptest"}, {1, 2, 4}, 6e-3, true});
  // two phases (a trace of clay, no friction between the solids), each layer
  // its own record: a fourfold grain radius (sixteenfold permeability) and a
  // softer frame in the upper one; White's relaxation at 1 kHz and 100 kHz
  Layer sand;
  sand.s3 = 1e-6;
  sand.coef_b13 = 0.0;
  Layer coarse = sand;
  coarse.phi_layer_m = 0.32, coarse.xmu_s1 = 20.0e9, coarse.rs1 = 4 * sand.rs1;
  out.push_back({"two-phase sand, layer stack", two_layers(1, 1, 4, 0.1, 1e3, 1e5, sand, coarse), true,
                 {"stiffness", "comptest"}, {1, 2, 4}, 2e-3, true});
  // three phases: shaley sand (clay 0.2 of the solid) with the same contrast
  Layer shaley, shaley_coarse;
  shaley_coarse.phi_layer_m = 0.32, shaley_coarse.xmu_s1 = 20.0e9, shaley_coarse.rs1 = 4 * shaley.rs1;
  out.push_back({"three-phase shaley sand, layer stack", two_layers(1, 1, 4, 0.1, 1e3, 1e4, shaley, shaley_coarse),
                 true, {"stiffness", "comptest"}, {1, 2, 4}, 6e-3, true});
  // comptest_mass: the mass terms, at 2 and 5 kHz (a fifth to a half of the
  // sample's fundamental resonance); its water proportion is forced to 0.1 and
  // its boundary layers are thinner, hence finer levels
  Layer shaley_big = shaley;
  shaley_big.rs1 = 4 * shaley.rs1, shaley_big.xmu_s1 = 20.0e9;
  out.push_back({"comptest_mass, layer stack", two_layers(1, 1, 4, 0.1, 2e3, 5e3, shaley, shaley_big), true,
                 {"comptest_mass"}, {2, 4, 8, 16}, 3e-3, false});
  return out;
}

TEST(LayeredExactConvergence, ProgramsApproachTheExactAnswerUnderRefinement) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string data = data_file(c.sample);
    for (const std::string& program : c.programs) {
      SCOPED_TRACE(program);
      const std::vector<Reading>& readings = program == "stiffness" ? kStiffness : kModulus;
      std::vector<std::vector<std::vector<cplx>>> fe;  // [level][frequency][reading]
      std::vector<double> frequencies;
      for (int K : c.refine) {
        const std::string args = (c.stack ? "--layer-stack " : "") + std::string("--refine ") + std::to_string(K);
        fe.push_back(fe_readings(program, data, args, readings, frequencies));
        ASSERT_EQ(fe.back().size(), 2u);
      }
      for (std::size_t f = 0; f < frequencies.size(); ++f) {
        SCOPED_TRACE(frequencies[f]);
        const std::vector<cplx> ex = exact_readings(program, data, c.stack, frequencies[f]);
        for (std::size_t m = 0; m < readings.size(); ++m) {
          SCOPED_TRACE(readings[m].name);
          std::vector<double> err;
          for (const auto& level : fe) err.push_back(std::abs(level[f][m] - ex[m]) / std::abs(ex[m]));
          std::ostringstream seen;
          for (double e : err) seen << e << " ";
          // A reading the relaxation leaves elastic (the shear of the two-phase
          // stack) is reproduced on every grid, to the solver's rounding.
          if (err.front() < 1e-7) {
            for (double e : err) EXPECT_LT(e, 1e-7) << seen.str();
            continue;
          }
          for (std::size_t k = 1; k < err.size(); ++k) EXPECT_LT(err[k], err[k - 1]) << seen.str();
          EXPECT_LT(err.back(), c.finest) << seen.str();
          if (c.second_order_first && f == 0) {
            EXPECT_GT(err[err.size() - 2] / err.back(), 2.5) << seen.str();
          }
        }
      }
    }
  }
}

// A shipped layered example with the frequencies and columns of a test.
std::string shipped_example(const std::string& name, const std::vector<std::string>& first_lines, int nx) {
  std::ifstream f(std::string(ROCKFEM_SOURCE_DIR) + "/examples/" + name);
  std::string line, out;
  for (int n = 1; std::getline(f, line); ++n) {
    if (n <= static_cast<int>(first_lines.size())) line = first_lines[static_cast<std::size_t>(n - 1)];
    if (n == 5) line = std::to_string(nx);
    out += line + "\n";
  }
  return out;
}

// --graded --converge on the shipped layered examples (two columns of cells:
// the same laterally uniform stack) at 10 Hz, 1 kHz and 100 kHz, where one
// element per cell is far off: every reading of stiffness (tolerance 0.005)
// and comptest (0.01) meets its tolerance without a warning, is within 1 % of
// the exact answer in 1000/Q (a 1000/Q below 0.01 within 1e-4: a lossless
// modulus) and 2e-3 in its real part (C13: 1 % of |C13|), and the estimate
// the table reports is never smaller than the true error of the level it
// reports.
TEST(LayeredExactConvergence, GradedConvergeMeetsItsToleranceAndItsEstimateHolds) {
  constexpr double kFloor = 0.01;  // the 1000/Q below which a change is measured against it
  auto qinv = [](cplx c) { return 1000.0 * c.imag() / c.real(); };
  for (const char* name : {"permafrost_layered.dat", "shaley_sand_layered.dat"}) {
    SCOPED_TRACE(name);
    const std::string data = shipped_example(name, {"10.0", "100000.0", "3"}, 2);
    struct Program {
      const char* name;
      const char* tol;
      const std::vector<Reading>* readings;
      const char* table;
      std::size_t level_column;
    };
    for (const Program& p : {Program{"stiffness", "0.005", &kStiffness, "stiffness.dat", 13},
                             Program{"comptest", "0.01", &kModulus, "sweep_p33.dat", 17}}) {
      SCOPED_TRACE(p.name);
      const RunResult r =
          run_program(p.name, data, "", {.args = std::string("--sweep --graded --converge ") + p.tol});
      ASSERT_EQ(r.status, 7) << r.errors;
      EXPECT_EQ(r.errors.find("was not reached"), std::string::npos) << r.errors;
      const auto rows = table_rows(r.file(p.table));
      ASSERT_EQ(rows.size(), 3u);
      for (const std::vector<double>& row : rows) {
        SCOPED_TRACE(row[0]);
        const std::vector<cplx> ex = exact_readings(p.name, data, false, row[0]);
        // (a lossless modulus: its 1000/Q is the solves' rounding, amplified
        // a thousandfold and measured against the floor)
        double modulus_error = 0, qinv_error = 0, rounding = 0;
        for (std::size_t m = 0; m < p.readings->size(); ++m) {
          SCOPED_TRACE((*p.readings)[m].name);
          const cplx fe(row[(*p.readings)[m].re], row[(*p.readings)[m].re + 1]);
          modulus_error = std::max(modulus_error, std::abs(fe - ex[m]) / std::abs(ex[m]));
          if (std::string((*p.readings)[m].name) == "C13") {
            EXPECT_LT(std::abs(fe - ex[m]) / std::abs(ex[m]), 0.01);
            continue;
          }
          EXPECT_LT(std::abs(fe.real() - ex[m].real()) / ex[m].real(), 2e-3);
          const double dq = std::abs(qinv(fe) - qinv(ex[m])) / std::max(std::abs(qinv(ex[m])), kFloor);
          EXPECT_LT(dq, 0.01) << qinv(fe) << " exact " << qinv(ex[m]);
          if (std::abs(qinv(ex[m])) < kFloor) rounding = 1000.0 * kBetweenSolves / kFloor;
          qinv_error = std::max(qinv_error, p.readings == &kStiffness ? dq : std::abs(qinv(fe) - qinv(ex[m])) / std::abs(qinv(ex[m])));
        }
        EXPECT_GE(row[p.level_column + 1], modulus_error);
        EXPECT_GE(row[p.level_column + 2] + rounding, qinv_error);
      }
    }
  }
}

// The mass terms are what comptest_mass converges to: without them the exact
// answer of its sample is another one, far beyond the refinement's error.
TEST(LayeredExactConvergence, InertiaOfComptestMassIsAMeasurableEffect) {
  const Case c = cases().back();
  std::istringstream in(data_file(c.sample));
  const exact::SampleLayers s = exact::sample_layers(in, "data", driver::comptest_mass_profile(), true);
  const double omega = 2 * M_PI * 5e3;
  const cplx with = exact::exact_compressibility(s.column, omega, true, s.s1, s.s3).p33_1;
  const cplx without = exact::exact_compressibility(s.column, omega, false, s.s1, s.s3).p33_1;
  EXPECT_GT(std::abs(with - without) / std::abs(with), 10 * c.finest);
}

}  // namespace
