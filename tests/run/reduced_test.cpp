// The reduced model of a sweep (--reduced) against the direct sweep of the
// same frequencies, for every program: layered and fractal samples, two and
// three phases, with and without inertia. Each row of the reduced table
// carries the model's estimate (the relative residual of the full system);
// the moduli it reads must lie within that estimate of the direct solve's
// (plus the rounding between two accepted solves): the estimate is never
// below the true error of the moduli.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/run_helpers.hpp"
#include "helpers/solve_tolerance.hpp"
#include "solver/sparse_solver.hpp"

using namespace testing_support;

namespace {

// The trace's number after `label`, on every line that starts with it.
std::vector<std::vector<double>> numbers_after(const std::string& trace, const std::string& label) {
  std::vector<std::vector<double>> out;
  for (const std::string& l : lines_of(trace)) {
    if (l.rfind(" " + label, 0) != 0) continue;
    std::istringstream in(l.substr(label.size() + 1));
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    out.push_back(v);
  }
  return out;
}

struct Case {
  const char* what;
  const char* program;
  Sample sample;
  std::string porosity;  // porosity.frac of a fractal sample
  // the (Re, Im) column pairs of the moduli in the table (0-based), and its estimate column
  std::vector<std::pair<int, int>> moduli;
  int estimate_column;
  const char* table;
  const char* pressure;  // the pressure file, "" for none
};

Sample band(Sample s, int key_model) {
  s.nx = 4;
  s.ny = 6;
  s.frec_min = 1.0;
  s.frec_max = 1.0e5;
  s.nfrec = 11;
  s.key_model = key_model;
  s.layers[1].phi_layer_m = 0.08;
  s.layers[1].capa_1_0 = 1e-10;
  return s;
}

std::vector<Case> cases() {
  std::vector<Case> c;
  const std::vector<std::pair<int, int>> p33 = {{2, 3}, {7, 8}, {12, 13}};
  Sample three_phase = band(Sample{}, 1);
  Sample two_phase = band(Sample{}, 1);
  for (Layer& l : two_phase.layers) {  // a vanishing third phase: grains and water
    l.s3 = 1e-6;
    l.coef_b13 = 0.0;
  }
  Sample ice = band(Sample{}, 0);
  for (Layer& l : ice.layers) l.phi_a_m = 0.40;
  Sample fractal = band(Sample{}, 1);
  fractal.model = 1;
  std::string field;
  for (int i = 0; i < fractal.nx * fractal.ny; ++i) field += (i * 7 % 5 < 2 ? "0.28\n" : "0.12\n");
  c.push_back({"comptest, three phases, layered", "comptest", three_phase, "", p33, 17, "sweep_p33.dat",
               "mod_pressure_p33"});
  // (deltavol3, the area change of a phase of vanishing stiffness, is not
  // read: it amplifies any difference of the solution by the ratio of the
  // phases' stiffnesses, a direct solve's rounding included)
  c.push_back({"comptest, two phases", "comptest", two_phase, "", {{2, 3}, {12, 13}}, 17, "sweep_p33.dat",
               "mod_pressure_p33"});
  c.push_back({"comptest, ice model", "comptest", ice, "", p33, 17, "sweep_p33.dat", "mod_pressure_p33"});
  c.push_back({"sheartest, fractal", "sheartest", fractal, field, {{2, 3}}, 7, "sweep_p55.dat",
               "mod_pressure_p55_ice"});
  Sample small = three_phase;
  small.frec_max = 1.0e3;  // the inertial test while the sample is small beside the wavelength
  c.push_back({"comptest_mass", "comptest_mass", small, "", p33, 17, "sweep_p33.dat", "mod_pressure_p33_ice"});
  c.push_back({"stiffness, layered", "stiffness", three_phase, "", {{2, 3}, {4, 5}, {6, 7}, {8, 9}}, 13,
               "stiffness.dat", ""});
  c.push_back({"stiffness, fractal", "stiffness", fractal, field, {{2, 3}, {4, 5}, {6, 7}, {8, 9}}, 13,
               "stiffness.dat", ""});
  return c;
}

// The blocks of a pressure file ("j k |p|" per cell, a block per cycle).
std::vector<std::vector<double>> pressure_blocks(const std::string& text, std::size_t cells) {
  std::vector<std::vector<double>> blocks;
  std::vector<double> block;
  for (const std::string& l : lines_of(text)) {
    std::istringstream in(l);
    double j, k, p;
    if (!(in >> j >> k >> p)) continue;
    block.push_back(p);
    if (block.size() == cells) {
      blocks.push_back(block);
      block.clear();
    }
  }
  return blocks;
}

}  // namespace

TEST(ReducedSweep, ModuliWithinTheEstimateOfTheDirectSweep) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    const std::string data = data_file(c.sample);
    const RunResult direct = run_program(c.program, data, c.porosity, {.args = "--sweep"});
    const RunResult reduced = run_program(c.program, data, c.porosity, {.args = "--sweep --reduced"});
    ASSERT_EQ(direct.status, reduced.status) << reduced.errors;
    const auto d = table_rows(direct.file(c.table));
    const auto r = table_rows(reduced.file(c.table));
    ASSERT_EQ(d.size(), static_cast<std::size_t>(c.sample.nfrec));
    ASSERT_EQ(r.size(), d.size());
    double largest_estimate = 0.0;
    for (std::size_t i = 0; i < d.size(); ++i) {
      ASSERT_EQ(r[i].size(), d[i].size() + 1) << "the estimate column";
      EXPECT_EQ(r[i][0], d[i][0]) << "the frequencies of the sweep";
      const double estimate = r[i][static_cast<std::size_t>(c.estimate_column)];
      EXPECT_GE(estimate, 0.0);
      EXPECT_LT(estimate, 1e-6) << "row " << i + 1;
      largest_estimate = std::max(largest_estimate, estimate);
      for (const auto& [re, im] : c.moduli) {
        const double dre = d[i][static_cast<std::size_t>(re)], dim = d[i][static_cast<std::size_t>(im)];
        const double rre = r[i][static_cast<std::size_t>(re)], rim = r[i][static_cast<std::size_t>(im)];
        const double size = std::hypot(dre, dim);
        EXPECT_LE(std::hypot(rre - dre, rim - dim), (estimate + kBetweenSolves) * size)
            << "row " << i + 1 << ", columns " << re + 1 << " and " << im + 1;
      }
    }
    // The check: a full solve where the estimate was largest, and its true
    // difference beside the estimate.
    const auto check = numbers_after(reduced.trace, "reduced model check at frec (Hz): estimate, true relative "
                                                    "difference of the moduli, of the solution ");
    ASSERT_EQ(check.size(), 1u) << reduced.trace;
    ASSERT_EQ(check[0].size(), 4u);
    EXPECT_LE(check[0][2], check[0][1] + kBetweenSolves) << "the moduli's true difference above the estimate";
    EXPECT_LE(check[0][1], largest_estimate * (1 + 1e-12));
    // The pressure fields of every cycle: the solution itself, whose error
    // the residual bounds up to the condition of the system.
    if (*c.pressure != '\0') {
      const std::size_t cells = static_cast<std::size_t>(c.sample.nx * c.sample.ny);
      const auto pd = pressure_blocks(direct.file(c.pressure), cells);
      const auto pr = pressure_blocks(reduced.file(c.pressure), cells);
      ASSERT_EQ(pd.size(), d.size());
      ASSERT_EQ(pr.size(), d.size());
      for (std::size_t b = 0; b < pd.size(); ++b) {
        const double largest = *std::max_element(pd[b].begin(), pd[b].end());
        for (std::size_t k = 0; k < cells; ++k)
          EXPECT_NEAR(pr[b][k], pd[b][k], (kSampleCondition * 1e-6 + kBetweenSolves) * largest)
              << "cycle " << b + 1 << ", cell " << k + 1;
      }
    }
  }
}

// --points N gives N frequencies of the sweep formula over the data file's
// band; N = nfrec is the sweep itself, byte for byte.
TEST(ReducedSweep, PointsSetTheFrequenciesOfAnySweep) {
  Sample s = band(Sample{}, 1);
  s.nfrec = 4;
  const std::string data = data_file(s);
  const RunResult plain = run_program("comptest", data, "", {.args = "--sweep"});
  const RunResult same = run_program("comptest", data, "", {.args = "--sweep --points 4"});
  ASSERT_EQ(plain.status, 7) << plain.errors;
  ASSERT_EQ(same.status, 7) << same.errors;
  EXPECT_EQ(plain.trace, same.trace);
  EXPECT_EQ(plain.file("sweep_p33.dat"), same.file("sweep_p33.dat"));
  const RunResult many = run_program("stiffness", data, "", {.args = "--sweep --points 9"});
  ASSERT_EQ(many.status, 7) << many.errors;
  const auto rows = table_rows(many.file("stiffness.dat"));
  ASSERT_EQ(rows.size(), 9u);
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_NEAR(std::log10(rows[i][0]), 5.0 * static_cast<double>(i) / 8.0, 1e-6) << "row " << i + 1;
}

TEST(ReducedSweep, RefusedCombinations) {
  const std::string data = data_file(band(Sample{}, 1));
  struct Refusal {
    const char* program;
    const char* args;
    const char* message;
  };
  const Refusal refusals[] = {
      {"comptest", "--reduced", "option --reduced needs --sweep"},
      {"stiffness", "--points 5", "option --points needs --sweep"},
      {"sheartest", "--sweep --reduced --converge 0.01", "--reduced and --converge cannot be given together"},
      {"comptest", "--sweep --reduced-tol 1e-4", "option --reduced-tol needs --reduced"},
      {"comptest", "--sweep --points 1", "option --points: \"1\" is not a number from 2 to 100000"},
      {"comptest", "--sweep --reduced --reduced-tol 0", "option --reduced-tol: \"0\" is not a tolerance"},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    const RunResult r = run_program(c.program, data, "", {.args = c.args});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    EXPECT_EQ(r.trace, "");
  }
}

// The full solves in two worker processes, two at a time (each told its
// frequency), against the model built one solve at a time in the run's own
// process: both below the tolerance, their moduli within the two estimates
// of each other, and the check (a full solve in a worker, at a frequency
// the model chose) within its estimate of the model.
TEST(ReducedSweep, WorkersTwoAtATimeGiveTheCurveOfOneAtATime) {
  if (!solver::concurrent_factorizations_allowed()) GTEST_SKIP() << "no worker processes in this build";
  const struct {
    const char* program;
    const char* table;
    std::vector<std::pair<int, int>> moduli;
    int estimate_column;
  } programs[] = {{"comptest", "sweep_p33.dat", {{2, 3}}, 17},
                  {"stiffness", "stiffness.dat", {{2, 3}, {4, 5}, {6, 7}, {8, 9}}, 13}};
  const std::string data = data_file(band(Sample{}, 1));
  for (const auto& p : programs) {
    SCOPED_TRACE(p.program);
    const RunResult one = run_program(p.program, data, "", {.args = "--sweep --reduced --in-flight 1"});
    const RunResult two = run_program(p.program, data, "",
                                      {.args = "--sweep --reduced --in-flight 2",
                                       .environment = "ROCKFEM_TEST_TRACE_WORKERS=1"});
    ASSERT_EQ(one.status, 7) << one.errors;
    ASSERT_EQ(two.status, 7) << two.errors;
    EXPECT_EQ(one.errors.find("worker "), std::string::npos) << one.errors;
    EXPECT_NE(two.errors.find("worker "), std::string::npos) << "the solves ran in the run's own process";
    const auto a = table_rows(one.file(p.table));
    const auto b = table_rows(two.file(p.table));
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      const double ea = a[i][static_cast<std::size_t>(p.estimate_column)];
      const double eb = b[i][static_cast<std::size_t>(p.estimate_column)];
      EXPECT_LT(ea, 1e-6);
      EXPECT_LT(eb, 1e-6);
      for (const auto& [re, im] : p.moduli) {
        const auto r = static_cast<std::size_t>(re), m = static_cast<std::size_t>(im);
        EXPECT_LE(std::hypot(a[i][r] - b[i][r], a[i][m] - b[i][m]),
                  (ea + eb + 2.0 * kBetweenSolves) * std::hypot(a[i][r], a[i][m]))
            << "row " << i + 1 << ", columns " << re + 1 << " and " << im + 1;
      }
    }
    const auto check = numbers_after(two.trace, "reduced model check at frec (Hz): estimate, true relative "
                                                "difference of the moduli, of the solution ");
    ASSERT_EQ(check.size(), 1u) << two.trace;
    ASSERT_EQ(check[0].size(), 4u);
    EXPECT_LE(check[0][2], check[0][1] + kBetweenSolves);
  }
}
