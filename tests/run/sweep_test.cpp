// The frequency sweep (--sweep): each cycle as a one-frequency run at its
// frequency, the sweep table against the trace and the result files, the
// frequencies of the sweep formula, and output that does not depend on the
// number of frequencies factorized at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/output_compare.hpp"
#include "helpers/solve_tolerance.hpp"
#include "helpers/run_helpers.hpp"
#include "solver/sparse_solver.hpp"
#include "support/constants.hpp"

using namespace testing_support;

namespace {

// Every number after `label` at the start of a trace line, in order.
std::vector<double> values_after(const std::string& trace, const std::string& label) {
  std::vector<double> out;
  for (const std::string& l : lines_of(trace))
    if (l.rfind(" " + label, 0) == 0) out.push_back(std::stod(l.substr(label.size() + 1)));
  return out;
}

// The lines of `text` from line `first` (0-based), `count` of them.
std::vector<std::string> block(const std::string& text, std::size_t first, std::size_t count) {
  const std::vector<std::string> l = lines_of(text);
  return {l.begin() + static_cast<long>(first), l.begin() + static_cast<long>(first + count)};
}

// A field of cell values (j, k, value) of one solve against another's: the
// field is linear in the solution, and moves by the solves' rounding relative
// to its largest value, not to a cell's own (kBetweenSolves), and by
// `physics` relative, the change of the coefficients between the runs.
void expect_lines_near(const std::vector<std::string>& got, const std::vector<std::string>& want, double physics) {
  ASSERT_EQ(got.size(), want.size());
  std::vector<double> values;
  double largest = 0.0;
  for (const std::string& l : want) {
    std::istringstream b(l);
    int jb, kb;
    double vb;
    ASSERT_TRUE(b >> jb >> kb >> vb) << l;
    values.push_back(vb);
    largest = std::max(largest, std::abs(vb));
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    std::istringstream a(got[i]), b(want[i]);
    int ja, ka, jb, kb;
    double va;
    ASSERT_TRUE(a >> ja >> ka >> va && b >> jb >> kb) << got[i];
    EXPECT_EQ(ja, jb);
    EXPECT_EQ(ka, kb);
    EXPECT_NEAR(va, values[i], kBetweenSolves * largest + physics * std::abs(values[i])) << "line " << i + 1;
  }
}

// How much the moduli of shaley_sweep() change with the reference frequency.
constexpr double kCoefficientChange = 1e-11;

Sample shaley_sweep() {
  // The shaley-sand coefficients depend on the reference frequency only
  // through the fluid's viscous shear stiffness 2 omega0 eta / phi in the
  // average shear modulus; with a fluid of 1e-6 Pa s it changes the moduli by
  // less than 1e-11, so a cycle of the sweep is the one-frequency run at its
  // frequency to solver rounding.
  Sample s;
  for (Layer& l : s.layers) l.eta = 1e-6;
  s.frec_min = 100.0;
  s.frec_max = 1.0e4;
  s.nfrec = 3;  // 100, 1000 and 10000 Hz
  s.nx = 5;
  s.ny = 4;
  s.layers[0].nl = 2;
  s.layers[1].nl = 2;
  s.layers[1].phi_layer_m = 0.15;
  return s;
}

// The column names of a results table (its second comment line).
std::vector<std::string> header_names(const std::string& table) {
  const std::vector<std::string> l = lines_of(table);
  std::vector<std::string> names;
  if (l.size() < 2) return names;
  std::istringstream in(l[1].substr(1));
  for (std::string n; in >> n;) names.push_back(n.substr(0, n.find('(')));
  return names;
}

// The trace label of the value a table column holds, and the relative
// agreement expected (the trace prints doubles to 17 digits, sheartest's
// single-precision velocity to 9); an empty label when the trace has none.
std::pair<std::string, double> trace_label_of(const std::string& column) {
  const std::map<std::string, std::string> shear = {{"Re_mu", "Re(cmu) FE                   = "},
                                                    {"Im_mu", "Im(cmu) FE                   = "},
                                                    {"vel", "Velocity(m/s) FE             = "},
                                                    {"1000/Q", "1000/Q  FE                   = "}};
  if (const auto it = shear.find(column); it != shear.end()) return {it->second, column == "vel" ? 1e-8 : 1e-15};
  if (column == "Q") return {"", 0.0};
  // compressibility: <quantity>_<block>, the block's five labelled lines
  const std::string block = column.substr(column.rfind('_') + 1);
  const std::string quantity = column.substr(0, column.rfind('_'));
  const std::map<std::string, std::map<std::string, std::string>> labels = {
      {"deltavol1",
       {{"Re_p33", "from deltavol1 Re(p33) FE mstar      = "}, {"Im_p33", "from deltavol1 Im(p33) FE mstar      = "},
        {"vel", "from deltavol1 Velocity(m/s) FE = "}, {"1000/Q", "from deltavol1 1000/Q FE        = "},
        {"Q", "from deltavol1  Q FE            = "}}},
      {"deltavol3",
       {{"Re_p33", "from deltavol3 Re(p33) FE   mstar    = "}, {"Im_p33", "from deltavol3 Im(p33) FE   mstar    = "},
        {"vel", "from deltavol3 Velocity(m/s) FE = "}, {"1000/Q", "from deltavol3 1000/Q FE        = "},
        {"Q", "from deltavol3  Q FE            = "}}},
      {"deltavol",
       {{"Re_p33", "from deltavol Re(p33) FE  mstar     = "}, {"Im_p33", "from deltavol Im(p33) FE  mstar     = "},
        {"vel", "from deltavol Velocity(m/s) FE = "}, {"1000/Q", "from deltavol 1000/Q FE        = "},
        {"Q", "from deltavol  Q FE            = "}}},
  };
  return {labels.at(block).at(quantity), 1e-15};
}

}  // namespace

TEST(Sweep, EachCycleIsTheOneFrequencyRunAtItsFrequency) {
  const Sample s = shaley_sweep();
  const RunResult sweep = run_program("comptest", data_file(s), "", {.args = "--sweep"});
  ASSERT_EQ(sweep.status, 7) << sweep.errors;
  const std::vector<double> frequencies{100.0, 1000.0, 10000.0};
  const std::vector<double> re_sweep = values_after(sweep.trace, "from deltavol1 Re(p33) FE mstar      = ");
  const std::vector<double> im_sweep = values_after(sweep.trace, "from deltavol1 Im(p33) FE mstar      = ");
  ASSERT_EQ(re_sweep.size(), 3u);
  const std::vector<std::string> vel_lines = lines_of(sweep.file("vp_eq.phi"));
  ASSERT_EQ(vel_lines.size(), 3u);
  const int cells = s.nx * s.ny;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("cycle " + std::to_string(i + 1));
    Sample one = s;
    one.frec_min = frequencies[static_cast<std::size_t>(i)];
    const RunResult single = run_program("comptest", data_file(one));
    ASSERT_EQ(single.status, 7) << single.errors;
    const double re = value_after(single.trace, "from deltavol1 Re(p33) FE mstar      = ");
    const double im = value_after(single.trace, "from deltavol1 Im(p33) FE mstar      = ");
    // two solves of systems a part in 1e11 apart: both parts within the
    // solves' rounding of the modulus's size, and the coefficients' change
    const double modulus = std::hypot(re, im);
    EXPECT_NEAR(re_sweep[static_cast<std::size_t>(i)], re, (kBetweenSolves + kCoefficientChange) * modulus);
    EXPECT_NEAR(im_sweep[static_cast<std::size_t>(i)], im, (kBetweenSolves + kCoefficientChange) * modulus);
    // (five digits: a value at the edge of a digit may round the other way)
    EXPECT_EQ(output_difference("vp_eq.phi", lines_of(single.file("vp_eq.phi")).at(0),
                                vel_lines[static_cast<std::size_t>(i)], kBetweenSolves + kCoefficientChange),
              "");
    expect_lines_near(block(sweep.file("mod_pressure_p33"), static_cast<std::size_t>(i * cells),
                            static_cast<std::size_t>(cells)),
                      lines_of(single.file("mod_pressure_p33")), kCoefficientChange);
    const std::size_t interior = static_cast<std::size_t>((s.nx - 2) * (s.ny - 2));
    expect_lines_near(block(sweep.file("mod_grad_pressure_p33"), static_cast<std::size_t>(i) * interior, interior),
                      lines_of(single.file("mod_grad_pressure_p33")), kCoefficientChange);
    fs::remove_all(single.dir);
  }
  // the field files hold one block per cycle and nothing more
  EXPECT_EQ(lines_of(sweep.file("mod_pressure_p33")).size(), 3u * static_cast<std::size_t>(cells));
  fs::remove_all(sweep.dir);
}

TEST(Sweep, TableAgreesWithTraceAndFilesAndFollowsTheSweepFormula) {
  Sample s = shaley_sweep();
  s.frec_min = 10.0;
  s.frec_max = 5.0e4;
  s.nfrec = 4;
  struct Program {
    const char* name;
    const char* table;
    std::size_t columns;
    const char* re_label;  // Re of the modulus in the trace (first block)
    const char* vel_file;
  };
  const Program programs[] = {
      {"comptest", "sweep_p33.dat", 17, "from deltavol1 Re(p33) FE mstar      = ", "vp_eq.phi"},
      {"comptest_mass", "sweep_p33.dat", 17, "from deltavol1 Re(p33) FE mstar      = ", "vp_eq.dat"},
      {"sheartest", "sweep_p55.dat", 7, "Re(cmu) FE                   = ", "vs_eq.dat"},
  };
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    const RunResult r = run_program(p.name, data_file(s), "", {.args = "--sweep"});
    ASSERT_EQ(r.status, std::string(p.name) == "comptest_mass" ? 40 : 7) << r.errors;
    const std::string table = r.file(p.table);
    ASSERT_EQ(table.rfind("# " + std::string(p.name) + ", data file: data.dat\n# frec(Hz) omega(rad/s) Re_", 0), 0u)
        << table;
    const auto rows = table_rows(table);
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<double> re = values_after(r.trace, p.re_label);
    const std::vector<double> trace_frec = values_after(r.trace, "frec(Hz), omega ");
    ASSERT_EQ(re.size(), 4u);
    const std::vector<std::string> vel = lines_of(r.file(p.vel_file));
    ASSERT_EQ(vel.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      ASSERT_EQ(rows[i].size(), p.columns);
      // f_i = f_min (f_max / f_min)^((i - 1) / (nfrec - 1)), omega = 2 pi f
      const double f = 10.0 * std::pow(5.0e4 / 10.0, static_cast<double>(i) / 3.0);
      EXPECT_NEAR(rows[i][0], f, 1e-12 * f);
      EXPECT_NEAR(rows[i][1], support::kTwoPi * rows[i][0], 1e-12 * rows[i][1]);
      EXPECT_NEAR(rows[i][0], trace_frec[i], 1e-15 * f);
      EXPECT_NEAR(rows[i][2], re[i], 1e-15 * std::abs(re[i]));
      // velocity and 1000/Q of the result files (five digits)
      std::istringstream v(vel[i]);
      double phi, velocity;
      v >> phi >> velocity;
      EXPECT_NEAR(rows[i][4], velocity, 1e-4 * velocity);
      // Q and 1000/Q belong together
      EXPECT_NEAR(rows[i][5] * rows[i][6], 1000.0, 1e-9);
    }
    EXPECT_NEAR(rows[3][0], 5.0e4, 1e-9 * 5.0e4);
    // every column against the trace value its header names
    const std::vector<std::string> names = header_names(table);
    ASSERT_EQ(names.size(), p.columns);
    for (std::size_t c = 2; c < names.size(); ++c) {
      SCOPED_TRACE(names[c]);
      const auto [label, rel] = trace_label_of(names[c]);
      if (label.empty()) {  // sheartest's Q has no trace line of its own: Re/Im of the modulus, single precision
        ASSERT_EQ(names[c], "Q");
        for (std::size_t i = 0; i < 4; ++i)
          EXPECT_NEAR(rows[i][c], static_cast<float>(rows[i][2] / rows[i][3]), 1e-7 * std::abs(rows[i][c]));
        continue;
      }
      const std::vector<double> traced = values_after(r.trace, label);
      ASSERT_EQ(traced.size(), 4u) << label;
      for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(rows[i][c], traced[i], rel * std::abs(traced[i])) << "row " << i;
    }
    if (std::string(p.name) == "comptest_mass") {
      // one record per cycle in every fort file (two in fort.18), the running time once
      EXPECT_EQ(lines_of(r.file("fort.16")).size(), 4u);
      EXPECT_EQ(lines_of(r.file("fort.54")).size(), 4u);
      EXPECT_EQ(lines_of(r.file("fort.18")).size(), 8u);
      const auto weighted = values_after(r.trace, "from deltavol Re(p33) FE  mstar     = ");
      std::istringstream f18(lines_of(r.file("fort.18")).at(6));
      double f18_frec, f18_re;
      f18 >> f18_frec >> f18_re;
      EXPECT_NEAR(f18_re, weighted.at(3), 1e-15 * std::abs(f18_re));
      EXPECT_NEAR(rows[3][12], f18_re, 1e-15 * std::abs(f18_re));
      std::size_t times = 0;
      for (const std::string& l : lines_of(r.trace)) times += l.find("running time=") != std::string::npos;
      EXPECT_EQ(times, 1u);
      EXPECT_NE(r.trace.rfind("running time="), std::string::npos);
      EXPECT_GT(r.trace.rfind("running time="), r.trace.rfind("cycle="));
    }
    fs::remove_all(r.dir);
  }
}

TEST(Sweep, OneOrTwoFrequenciesInFlightGiveIdenticalFilesAndTrace) {
  if (!solver::concurrent_factorizations_allowed()) {
    GTEST_SKIP() << "this build factorizes one frequency at a time, in the run's own process: no workers";
  }
  const Sample s = shaley_sweep();
  for (const char* program : {"comptest_mass", "sheartest"}) {
    SCOPED_TRACE(program);
    // ROCKFEM_TEST_TRACE_WORKERS: each worker names itself and its cycle on the error stream.
    const RunResult one = run_program(program, data_file(s), "",
                                      {.args = "--sweep --in-flight 1", .environment = "ROCKFEM_TEST_TRACE_WORKERS=1"});
    const RunResult two = run_program(program, data_file(s), "",
                                      {.args = "--sweep --in-flight 2", .environment = "ROCKFEM_TEST_TRACE_WORKERS=1"});
    ASSERT_EQ(one.status, two.status) << two.errors;
    // Two worker processes factorized the cycles, 1 and 3 in one, 2 in the other;
    // with one frequency in flight the run's own process did.
    std::map<int, std::vector<int>> workers;
    for (const std::string& l : lines_of(two.errors)) {
      int pid = 0, cycle = 0;
      if (std::sscanf(l.c_str(), "worker %d: cycle %d", &pid, &cycle) == 2) workers[pid].push_back(cycle);
    }
    ASSERT_EQ(workers.size(), 2u) << two.errors;
    std::vector<std::vector<int>> cycles;
    for (const auto& [pid, c] : workers) cycles.push_back(c);
    std::sort(cycles.begin(), cycles.end());
    EXPECT_EQ(cycles, (std::vector<std::vector<int>>{{1, 3}, {2}}));
    EXPECT_EQ(one.errors.find("worker "), std::string::npos) << one.errors;
    for (const auto& entry : fs::directory_iterator(one.dir)) {
      const std::string name = entry.path().filename().string();
      if (name == "errors.txt") continue;  // progress lines carry times
      std::string a = one.file(name), b = two.file(name);
      if (name == "trace.txt") {  // the processor time is not reproducible
        a = a.substr(0, a.find("running time="));
        b = b.substr(0, b.find("running time="));
      }
      EXPECT_EQ(a, b) << name;
    }
    EXPECT_NE(two.errors.find("cycle 3 of 3"), std::string::npos) << two.errors;
    fs::remove_all(one.dir);
    fs::remove_all(two.dir);
  }
}

// The table of a one-frequency run is the sweep's table cut to its first
// row, and the progress line of each cycle names the frequency of its row.
TEST(Sweep, OneRunWritesTheFirstRowOfTheSweepTable) {
  const Sample s = shaley_sweep();
  for (const char* program : {"comptest", "sheartest"}) {
    SCOPED_TRACE(program);
    const std::string table = std::string(program) == "sheartest" ? "sweep_p55.dat" : "sweep_p33.dat";
    const RunResult one = run_program(program, data_file(s));
    const RunResult sweep = run_program(program, data_file(s), "", {.args = "--sweep"});
    ASSERT_EQ(one.status, 7) << one.errors;
    ASSERT_EQ(sweep.status, 7) << sweep.errors;
    const std::vector<std::string> a = lines_of(one.file(table)), b = lines_of(sweep.file(table));
    ASSERT_EQ(a.size(), 3u) << one.file(table);  // data file, header, one row
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
    EXPECT_EQ(a[2], b[2]);
    const auto rows = table_rows(sweep.file(table));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      char hz[64];
      std::snprintf(hz, sizeof hz, ", %.6g Hz,", rows[i][0]);
      const std::string progress = "cycle " + std::to_string(i + 1) + " of 3" + hz;
      EXPECT_NE(sweep.errors.find(progress), std::string::npos) << progress << "\n" << sweep.errors;
    }
    EXPECT_EQ(one.errors.find("cycle 1 of"), std::string::npos);  // no progress line for one frequency
  }
}

TEST(Sweep, HelpPrintsTheUsageAndExitsZero) {
  const RunResult r = run_program("sheartest", "", "", {.args = "--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* what : {"Usage: sheartest [DATA_FILE] [-o DIR] [--quiet] [options]", "sheartest [options] < DATA_FILE", "--sweep", "--mixed-precision", "sweep_p55.dat",
                           "vs_eq.dat", "Exit status", "README.md"})
    EXPECT_NE(r.trace.find(what), std::string::npos) << what;
  EXPECT_FALSE(r.has("vs_eq.dat"));  // nothing is run
}

// The progress lines of a sweep (one per cycle on the error stream when it is
// not a terminal): the time left is the mean time of the cycles done so far
// times the cycles still to come, so none is left after the last. The grid is
// large enough for the cycles to take a noticeable time; only the relation
// between the printed figures is checked, never a time itself.
TEST(Sweep, ProgressLinesEstimateTheTimeOfTheCyclesLeft) {
  Sample s;
  s.nx = s.ny = 60;
  s.layers[0].nl = s.layers[1].nl = 30;
  s.nfrec = 4;
  const RunResult r = run_program("comptest", data_file(s), "", {.args = "--sweep --in-flight 1"});
  ASSERT_EQ(r.status, 7) << r.errors;
  std::vector<std::string> progress;
  for (const std::string& l : lines_of(r.errors))
    if (l.rfind("cycle ", 0) == 0) progress.push_back(l);
  ASSERT_EQ(progress.size(), 4u) << r.errors;
  for (std::size_t n = 0; n < progress.size(); ++n) {
    SCOPED_TRACE(progress[n]);
    int i = 0, cycles = 0;
    double frec = 0.0, elapsed = -1.0, left = -1.0;
    ASSERT_EQ(std::sscanf(progress[n].c_str(), "cycle %d of %d, %lf Hz, elapsed %lf s, about %lf s left", &i, &cycles,
                          &frec, &elapsed, &left),
              5);
    EXPECT_EQ(i, static_cast<int>(n) + 1);
    EXPECT_EQ(cycles, 4);
    // both figures are printed to 0.05 s
    const double expected = elapsed * (cycles - i) / i;
    EXPECT_NEAR(left, expected, 0.05 + 0.05 * (cycles - i) / i + 1e-9);
  }
  EXPECT_NE(progress.back().find(", about 0.0 s left"), std::string::npos);
}
