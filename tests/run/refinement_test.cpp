// --refine K, --converge TOL and the resolution warning, on the real programs.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fem/mesh.hpp"
#include "input/data_file.hpp"
#include "rockphysics/e_modulus.hpp"
#include "support/constants.hpp"
#include "helpers/run_helpers.hpp"

using namespace testing_support;

namespace {

std::string example(const std::string& name) { return shipped_example(name); }

// The data file with line `line` (1-based) replaced.
std::string with_line(const std::string& data, int line, const std::string& value) {
  std::vector<std::string> l = lines_of(data);
  l.at(static_cast<std::size_t>(line - 1)) = value;
  std::string out;
  for (const std::string& s : l) out += s + "\n";
  return out;
}

const char* const kInverseQ1 = "from deltavol1 1000/Q FE        = ";
const char* const kReP33 = "from deltavol1 Re(p33) FE mstar      = ";
const char* const kImP33 = "from deltavol1 Im(p33) FE mstar      = ";

// The numbers of a result file, in order.
std::vector<double> numbers_of(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// The first number after each trace line starting with `label`.
std::vector<double> values_after(const std::string& trace, const std::string& label) {
  std::vector<double> v;
  for (const std::string& l : lines_of(trace))
    if (l.rfind(" " + label, 0) == 0) v.push_back(std::stod(l.substr(label.size() + 1)));
  return v;
}

// The items of the trace lines starting with `label`, after it.
std::vector<std::vector<double>> rows_after(const std::string& trace, const std::string& label) {
  std::vector<std::vector<double>> rows;
  for (const std::string& l : lines_of(trace))
    if (l.rfind(" " + label, 0) == 0) rows.push_back(numbers_of(l.substr(label.size() + 1)));
  return rows;
}

}  // namespace

TEST(Refinement, CellArraysRepeatKByKPerCell) {
  support::CellArray<double> coarse(3, 2);
  for (int k = 1; k <= 2; ++k)
    for (int j = 1; j <= 3; ++j) coarse(j, k) = 10 * k + j;
  const support::CellArray<double> fine = fem::refine_cells(coarse, 2);
  ASSERT_EQ(fine.nx(), 6);
  ASSERT_EQ(fine.ny(), 4);
  const double expected[4][6] = {{11, 11, 12, 12, 13, 13}, {11, 11, 12, 12, 13, 13},
                                 {21, 21, 22, 22, 23, 23}, {21, 21, 22, 22, 23, 23}};
  for (int k = 1; k <= 4; ++k)
    for (int j = 1; j <= 6; ++j) EXPECT_EQ(fine(j, k), expected[k - 1][j - 1]) << j << "," << k;
  rockphysics::ElasticCoefficients elastic(3, 2);
  rockphysics::InertialCoefficients inertial(3, 2);
  const fem::Mesh mesh(elastic, inertial, 0.05, 4, /*numbered=*/false);
  EXPECT_EQ(mesh.nx(), 12);
  EXPECT_EQ(mesh.ny(), 8);
  EXPECT_DOUBLE_EQ(mesh.h(), 0.0125);
  EXPECT_EQ(mesh.cell_j(4), 1);
  EXPECT_EQ(mesh.cell_j(5), 2);
  EXPECT_EQ(mesh.cell_k(8), 2);
}

// --refine 1 is the run without it: every file and the trace, byte for byte.
TEST(Refinement, RefineOneIsByteIdentical) {
  Sample s;
  for (const char* program : {"comptest", "comptest_mass", "sheartest"}) {
    const RunResult plain = run_program(program, data_file(s));
    const RunResult one = run_program(program, data_file(s), "", RunSetup{.args = "--refine 1"});
    ASSERT_EQ(plain.status, one.status) << program << one.errors;
    // the processor time of comptest_mass is the one line that may differ
    auto timeless = [](const std::string& trace) {
      std::string out;
      for (const std::string& l : lines_of(trace))
        if (l.find(" running time=") != 0) out += l + "\n";
      return out;
    };
    EXPECT_EQ(timeless(plain.trace), timeless(one.trace)) << program;
    EXPECT_EQ(plain.errors, one.errors) << program;
    for (const auto& entry : fs::directory_iterator(plain.dir)) {
      const std::string name = entry.path().filename().string();
      if (name == "trace.txt" || name == "errors.txt" || name == "data.dat") continue;
      EXPECT_EQ(plain.file(name), one.file(name)) << program << " " << name;
    }
  }
}

// A homogeneous frictionless sample has no boundary layer: it strains
// uniformly, every grid represents the field exactly, and the refined runs
// read the closed-form uniaxial-strain modulus with solid 3 free,
// (lambda1 + 2 mu1) - (d3 + mu13)^2 / (lambda3 + 2 mu3), lossless. The
// inertial test keeps the refined static system regular (without mass the
// interior nodes of a frictionless grid leave fluid modes free); at 1 Hz its
// inertia changes the modulus by parts in 1e8.
TEST(Refinement, HomogeneousSampleReadsTheClosedFormModulus) {
  Sample s;
  s.layers = {Layer{}};
  s.layers[0].eta = 0.0;
  s.layers[0].coef_b13 = 0.0;
  s.layers[0].phi_layer_m = 0.1;  // what comptest_mass forces
  s.nx = 1;
  s.ny = 6;
  s.frec_min = 1.0;
  std::istringstream in(data_file(s));
  support::LineSource src(in, "test");
  std::ostringstream sink;
  input::DataFile f = input::read_data_file(src, sink, input::EchoStyle::AsStored);
  support::CellArray<int> matnum(1, 1, 1);
  support::CellArray<double> phi(1, 1, 0.1);
  f.run.nx = f.run.ny = 1;
  rockphysics::ElasticCoefficients e(1, 1);
  rockphysics::e_modulus(f.run, f.layers, matnum, phi, support::kTwoPi * s.frec_min, {false, false, false}, sink, e);
  const double expected = (e.xlamce1_m(1, 1) + 2 * e.xne1_m(1, 1)) -
                          std::pow(e.d3e_m(1, 1) + e.xne13_m(1, 1), 2) / (e.xlamce3_m(1, 1) + 2 * e.xne3_m(1, 1));
  for (int k : {1, 2, 3}) {
    const RunResult r =
        run_program("comptest_mass", data_file(s), "", RunSetup{.args = "--refine " + std::to_string(k)});
    // solid 3, free of friction, moves against solid 1: its reading is not a modulus (status 3)
    ASSERT_EQ(r.status, 3) << r.errors;
    EXPECT_NEAR(value_after(r.trace, kReP33) / expected, 1.0, 1e-6) << "K=" << k;
    EXPECT_EQ(value_after(r.trace, kInverseQ1), 0.0) << "K=" << k;
    if (k > 1) {
      EXPECT_NE(r.trace.find(" refined grid: elements per cell side, nx, ny, element size h "), std::string::npos);
    }
  }
}

// Splitting cells is a finer grid of the same sample: --refine 2 on the
// layered example is the run of the data file with nx, ny and nl doubled.
TEST(Refinement, RefineTwoIsTheLayeredSampleOnADoubledGrid) {
  const std::string data = example("permafrost_layered.dat");
  std::string doubled = with_line(data, 5, "40");
  doubled = with_line(doubled, 6, "40");
  doubled = with_line(doubled, 10, "20");  // nl(1)
  doubled = with_line(doubled, 30, "20");  // nl(2)
  const RunResult refined = run_program("comptest", data, "", RunSetup{.args = "--refine 2"});
  const RunResult fine = run_program("comptest", doubled);
  ASSERT_EQ(refined.status, 7) << refined.errors;
  ASSERT_EQ(fine.status, 7) << fine.errors;
  for (const char* label : {kReP33, kImP33, kInverseQ1, "from deltavol3 Re(p33) FE   mstar    = ",
                            "from deltavol Re(p33) FE  mstar     = "}) {
    EXPECT_NEAR(value_after(refined.trace, label) / value_after(fine.trace, label), 1.0, 1e-10) << label;
  }
  // And different from the unrefined run (the test has something to see).
  const RunResult coarse = run_program("comptest", data);
  EXPECT_GT(std::abs(value_after(coarse.trace, kInverseQ1) / value_after(fine.trace, kInverseQ1) - 1.0), 0.05);
  for (const char* name : {"mod_pressure_p33", "mod_grad_pressure_p33"}) {
    const std::vector<double> a = numbers_of(refined.file(name)), b = numbers_of(fine.file(name));
    ASSERT_EQ(a.size(), b.size()) << name;
    ASSERT_EQ(a.size() % 3, 0u);
    double largest = 0.0;
    for (std::size_t i = 2; i < b.size(); i += 3) largest = std::max(largest, std::abs(b[i]));
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (i % 3 == 2) {
        EXPECT_NEAR(a[i], b[i], 1e-8 * largest) << name << " line " << i / 3 + 1;
      } else {
        EXPECT_EQ(a[i], b[i]) << name << " line " << i / 3 + 1;
      }
    }
  }
}

// On a fractal sample --refine 2 is the run of the porosity field repeated
// 2 x 2 per cell on the doubled grid.
TEST(Refinement, RefineTwoIsTheFractalFieldRepeatedTwoByTwo) {
  Sample s;
  s.model = 1;
  s.nx = 3;
  s.ny = 2;
  const double field[2][3] = {{0.20, 0.27, 0.22}, {0.31, 0.24, 0.18}};
  std::string porosity, repeated;
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 3; ++j) porosity += std::to_string(field[k][j]) + "\n";
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 6; ++j) repeated += std::to_string(field[k / 2][j / 2]) + "\n";
  Sample fine = s;
  fine.nx = 6;
  fine.ny = 4;
  for (const char* program : {"comptest", "sheartest"}) {
    const RunResult a = run_program(program, data_file(s), porosity, RunSetup{.args = "--refine 2"});
    const RunResult b = run_program(program, data_file(fine), repeated);
    ASSERT_EQ(a.status, 7) << a.errors;
    ASSERT_EQ(b.status, 7) << b.errors;
    const std::vector<const char*> labels =
        program == std::string("comptest")
            ? std::vector<const char*>{kReP33, kImP33, kInverseQ1}
            : std::vector<const char*>{"Re(cmu) FE                   = ", "Im(cmu) FE                   = "};
    for (const char* label : labels) {
      EXPECT_NEAR(value_after(a.trace, label) / value_after(b.trace, label), 1.0, 1e-10) << program << label;
    }
  }
}

// Second order: on a two-layer sample at low frequency the change of the
// modulus between K and 2K shrinks by about four per level.
TEST(Refinement, TwoLayerSampleConvergesAtSecondOrder) {
  Sample s;
  s.nx = 2;
  s.ny = 4;
  s.frec_min = 1.0;
  s.layers[1].phi_layer_m = 0.30;
  std::vector<double> re, im;
  for (int k : {1, 2, 4, 8}) {
    const RunResult r = run_program("comptest", data_file(s), "", RunSetup{.args = "--refine " + std::to_string(k)});
    ASSERT_EQ(r.status, 7) << r.errors;
    re.push_back(value_after(r.trace, kReP33));
    im.push_back(value_after(r.trace, kImP33));
  }
  for (std::size_t i = 0; i + 2 < re.size(); ++i) {
    const double d1 = std::hypot(re[i + 1] - re[i], im[i + 1] - im[i]);
    const double d2 = std::hypot(re[i + 2] - re[i + 1], im[i + 2] - im[i + 1]);
    ASSERT_GT(d2, 0.0);
    if (i == 0) continue;  // the asymptotic range starts once the boundary layer is resolved
    EXPECT_GT(d1 / d2, 3.0) << "levels " << i;
    EXPECT_LT(d1 / d2, 5.0) << "levels " << i;
  }
}

// --converge stops at the first level whose change from the one before is
// below the tolerance, reports it in the trace and the sweep table, and
// warns when --max-refine stops it first.
TEST(Converge, StopsAtTheFirstLevelMeetingTheToleranceAndWarnsAtTheCap) {
  Sample s;
  s.frec_min = 10.0;
  s.frec_max = 100.0;
  s.nfrec = 2;
  s.layers[1].phi_layer_m = 0.30;
  const double tol = 0.02;
  char args[64];
  std::snprintf(args, sizeof args, "--converge %g --sweep", tol);
  const RunResult r = run_program("comptest", data_file(s), "", RunSetup{.args = args});
  ASSERT_EQ(r.status, 7) << r.errors;
  const auto levels = rows_after(r.trace, "refine K, modulus (Re, Im), 1000/Q ");
  const auto reached = rows_after(r.trace, "refine K reached, estimated relative error of the modulus, of 1000/Q ");
  ASSERT_EQ(reached.size(), 2u);
  // Split the level lines by cycle (each cycle starts again at K = 1).
  std::vector<std::vector<std::vector<double>>> cycles;
  for (const auto& l : levels) {
    if (l.at(0) == 1.0) cycles.emplace_back();
    cycles.back().push_back(l);
  }
  ASSERT_EQ(cycles.size(), 2u);
  const std::vector<std::string> table = lines_of(r.file("sweep_p33.dat"));
  ASSERT_EQ(table.size(), 4u);  // the data file, the column names, two rows
  EXPECT_NE(table[1].find(" K err_modulus err_1000/Q"), std::string::npos);
  for (std::size_t c = 0; c < 2; ++c) {
    const auto& lv = cycles[c];
    ASSERT_GE(lv.size(), 2u);
    auto change = [&](std::size_t i) {  // relative changes from level i-1 to level i
      const double dm = std::hypot(lv[i][1] - lv[i - 1][1], lv[i][2] - lv[i - 1][2]) / std::hypot(lv[i][1], lv[i][2]);
      const double dq = std::abs(lv[i][3] - lv[i - 1][3]) / std::abs(lv[i][3]);
      return std::pair{dm, dq};
    };
    for (std::size_t i = 1; i + 1 < lv.size(); ++i) {
      const auto [dm, dq] = change(i);
      EXPECT_FALSE(dm < tol && dq < tol) << "cycle " << c + 1 << " could have stopped at K = " << lv[i][0];
    }
    const auto [dm, dq] = change(lv.size() - 1);
    EXPECT_LT(dm, tol);
    EXPECT_LT(dq, tol);
    EXPECT_EQ(reached[c][0], lv.back()[0]);
    EXPECT_NEAR(reached[c][1], dm, 1e-12);
    EXPECT_NEAR(reached[c][2], dq, 1e-12);
    // the printed modulus is the finest level's; the table row carries K and the two estimates
    EXPECT_NEAR(values_after(r.trace, kInverseQ1)[c] / lv.back()[3], 1.0, 1e-12);
    const std::vector<double> row = numbers_of(table[c + 2]);
    ASSERT_EQ(row.size(), 2u + 15u + 3u);
    EXPECT_EQ(row[17], lv.back()[0]);
    EXPECT_NEAR(row[18], dm, 1e-12);
    EXPECT_NEAR(row[19], dq, 1e-12);
  }
  EXPECT_EQ(r.errors.find("was not reached"), std::string::npos) << r.errors;

  // The same sample capped at K = 2 with a tolerance it cannot meet.
  const RunResult capped =
      run_program("comptest", data_file(s), "", RunSetup{.args = "--converge 1e-9 --max-refine 2"});
  ASSERT_EQ(capped.status, 7) << capped.errors;
  EXPECT_NE(capped.errors.find("at 10 Hz --converge 1e-09 was not reached (stopped by --max-refine): from K = 1 to K = 2"),
            std::string::npos)
      << capped.errors;
  EXPECT_EQ(rows_after(capped.trace, "refine K reached, estimated relative error of the modulus, of 1000/Q ")[0][0], 2.0);
}

// The refinement the warning advises is the smallest that resolves the
// boundary layer: with it the warning is gone, with one less it stays, in
// comptest and in stiffness (which solves on the refined grid as well).
// The sample at 10 Hz has a boundary layer of about 0.9 cells.
TEST(ResolutionWarning, AdvisedRefinementIsTheSmallestThatResolves) {
  Sample s;
  s.frec_min = 10.0;
  const std::string data = data_file(s);
  for (const char* program : {"comptest", "stiffness"}) {
    SCOPED_TRACE(program);
    const RunResult coarse = run_program(program, data);
    ASSERT_EQ(coarse.status, 7) << coarse.errors;
    const std::size_t at = coarse.errors.find("--refine ");
    ASSERT_NE(at, std::string::npos) << coarse.errors;
    const int k = std::stoi(coarse.errors.substr(at + 9));
    ASSERT_GT(k, 2) << coarse.errors;
    const RunResult resolved = run_program(program, data, "", RunSetup{.args = "--refine " + std::to_string(k)});
    EXPECT_EQ(resolved.status, 7) << resolved.errors;
    EXPECT_EQ(resolved.errors.find("warning: at "), std::string::npos) << resolved.errors;  // the resolution warning
    const RunResult short_of_it =
        run_program(program, data, "", RunSetup{.args = "--refine " + std::to_string(k - 1)});
    EXPECT_EQ(short_of_it.status, 7) << short_of_it.errors;
    EXPECT_NE(short_of_it.errors.find("warning: at 10 Hz the slow"), std::string::npos) << short_of_it.errors;
    // advice about the run's own grid: K - 1 elements per cell, and the refinement from the cells
    EXPECT_NE(short_of_it.errors.find("--refine " + std::to_string(k) + " "), std::string::npos)
        << short_of_it.errors;
  }
}

// --converge is advised to a run without it (of the programs that have
// it); a --converge run whose --max-refine falls short is told so instead.
TEST(ResolutionWarning, ConvergeIsAdvisedOnlyToRunsWithoutIt) {
  Sample s;  // 100 Hz: a boundary layer of a third of a cell
  struct Case {
    const char* program;
    std::string args;
    bool advises_converge;
    bool at_max_refine;
  };
  const Case cases[] = {
      {"comptest", "", true, false},
      {"sheartest", "", true, false},
      {"comptest", "--converge 0.5 --max-refine 2", false, true},
      {"stiffness", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    const RunResult r = run_program(c.program, data_file(s), "", RunSetup{.args = c.args});
    ASSERT_EQ(r.status, 7) << r.errors;
    ASSERT_NE(r.errors.find("warning: at 100 Hz the slow"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("--converge 0.01") != std::string::npos, c.advises_converge) << r.errors;
    EXPECT_EQ(r.errors.find("elements at --max-refine") != std::string::npos, c.at_max_refine) << r.errors;
  }
}

TEST(Converge, RefusesBadValues) {
  Sample s;
  for (const char* args : {"--refine 0", "--refine x", "--converge 0", "--converge 1.5", "--converge abc",
                           "--max-refine 0", "--refine 4 --max-refine 2 --converge 0.1", "--refine",
                           "--graded --refine 2", "--max-level 2", "--graded --max-level 2",
                           "--graded --converge 0.1 --max-level 13", "--graded --converge 0.1 --max-level x"}) {
    const RunResult r = run_program("comptest", data_file(s), "", RunSetup{.args = args});
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_FALSE(r.has("vp_eq.phi")) << args;
  }
}

// The warning: the shipped permafrost example at 10 Hz and above is not
// resolved; a two-phase layered sample of 140 rows (shaley sand with a
// vanishing third phase, s3 = 1e-6, coef_b13 = 0) is, below 1 kHz.
TEST(ResolutionWarning, WarnsOnThePermafrostExampleNotOnTheFineTwoPhaseSample) {
  const std::string permafrost = example("permafrost_layered.dat");
  for (const char* frec : {"10.0", "1000.0", "100000.0"}) {
    const RunResult r = run_program("comptest", with_line(permafrost, 1, frec));
    ASSERT_EQ(r.status, 7) << r.errors;
    EXPECT_NE(r.errors.find("warning: at " + std::to_string(static_cast<int>(std::stod(frec))) + " Hz the slow"),
              std::string::npos)
        << frec << r.errors;
    EXPECT_NE(r.errors.find("--refine "), std::string::npos);
  }
  // A refinement that resolves 10 Hz silences it, and so does a mesh graded
  // for the highest frequency of the run (the warning names it).
  const RunResult resolved = run_program("comptest", permafrost, "", RunSetup{.args = "--refine 5"});
  EXPECT_EQ(resolved.errors.find("warning: at "), std::string::npos) << resolved.errors;  // the resolution warning
  const RunResult unresolved_sweep = run_program("comptest", permafrost, "", RunSetup{.args = "--sweep"});
  EXPECT_NE(unresolved_sweep.errors.find("--graded resolves it at every frequency of the run"), std::string::npos)
      << unresolved_sweep.errors;
  const RunResult graded = run_program("comptest", permafrost, "", RunSetup{.args = "--sweep --graded"});
  ASSERT_EQ(graded.status, 7) << graded.errors;
  EXPECT_EQ(graded.errors.find("warning: at "), std::string::npos) << graded.errors;
  EXPECT_NE(graded.trace.find(" graded mesh: elements nx, ny, smallest and largest element, ratio "), std::string::npos);

  std::string two_phase = example("shaley_sand_layered.dat");
  two_phase = with_line(two_phase, 5, "4");
  two_phase = with_line(two_phase, 6, "140");
  for (int layer : {0, 1}) {
    two_phase = with_line(two_phase, 10 + 20 * layer + 10, "1.0e-6");  // s3
    two_phase = with_line(two_phase, 10 + 20 * layer + 13, "0.0");     // coef_b13
    two_phase = with_line(two_phase, 10 + 20 * layer + 17, "40.0e9");  // ak_s1
  }
  for (const char* frec : {"10.0", "100.0", "999.0"}) {
    const RunResult r = run_program("comptest", with_line(two_phase, 1, frec));
    ASSERT_EQ(r.status, 7) << frec << r.errors << r.trace.substr(r.trace.size() > 800 ? r.trace.size() - 800 : 0);
    EXPECT_EQ(r.errors.find("warning: at "), std::string::npos) << frec << r.errors;  // the resolution warning
  }
}

// A fractal sample (the shipped 16 x 16 field at 100 Hz): the coefficients
// change across every cell line, so every cell is graded along x and y; the
// answer settles as the grading tightens (each change between levels smaller
// than the one before, the last below 0.3 %), and the trace names each
// level's mesh, finer at each level.
TEST(GradedMesh, FractalSampleConvergesAsTheGradingTightens) {
  const RunResult r =
      run_program("comptest", example("fractal/shaley_sand_fractal.dat"), example("fractal/porosity.frac"),
                  RunSetup{.args = "--graded --converge 1e-9 --max-level 2"});
  ASSERT_EQ(r.status, 7) << r.errors;
  std::vector<double> qinv;
  std::vector<long long> elements;
  std::istringstream trace(r.trace);
  for (std::string line; std::getline(trace, line);) {
    std::istringstream in(line);
    std::string word;
    if (line.find(" grading level, modulus (Re, Im), 1000/Q ") == 0) {
      double level, re, im, q;
      in.seekg(static_cast<std::streamoff>(std::string(" grading level, modulus (Re, Im), 1000/Q ").size()));
      in >> level >> re >> im >> q;
      qinv.push_back(q);
    } else if (line.find(" graded mesh: elements nx, ny, smallest and largest element, ratio ") == 0) {
      long long nx, ny;
      in.seekg(static_cast<std::streamoff>(
          std::string(" graded mesh: elements nx, ny, smallest and largest element, ratio ").size()));
      in >> nx >> ny;
      elements.push_back(nx * ny);
    }
  }
  ASSERT_EQ(qinv.size(), 3u) << r.trace;
  ASSERT_EQ(elements.size(), 3u);
  EXPECT_GT(elements[0], 16 * 16);  // graded across the columns and the rows
  EXPECT_GT(elements[1], elements[0]);
  EXPECT_GT(elements[2], elements[1]);
  const double first = std::abs(qinv[1] - qinv[0]), second = std::abs(qinv[2] - qinv[1]);
  EXPECT_LT(second, first);
  EXPECT_LT(second / std::abs(qinv[2]), 3e-3);
}

// The reduced model of a sweep is built on the graded mesh of the run's
// highest frequency, as a direct sweep on it: every row agrees with the
// direct sweep to the model's tolerance (1e-6 of the solution: the moduli
// within 1e-5, Im / Re within 1e-5).
TEST(GradedMesh, ReducedSweepOnAGradedMeshFollowsTheDirectSweep) {
  // the permafrost example in two columns, 6 frequencies from 10 Hz to 100 kHz
  const std::string data =
      with_line(with_line(with_line(with_line(example("permafrost_layered.dat"), 1, "10.0"), 2, "100000.0"), 3, "6"),
                5, "2");
  for (const char* program : {"comptest", "stiffness"}) {
    SCOPED_TRACE(program);
    const RunResult direct = run_program(program, data, "", RunSetup{.args = "--sweep --graded"});
    const RunResult reduced = run_program(program, data, "", RunSetup{.args = "--sweep --graded --reduced"});
    ASSERT_EQ(direct.status, 7) << direct.errors;
    ASSERT_EQ(reduced.status, 7) << reduced.errors;
    EXPECT_NE(reduced.trace.find(" graded mesh: "), std::string::npos);
    const std::string table = std::string(program) == "stiffness" ? "stiffness.dat" : "sweep_p33.dat";
    const auto a = table_rows(direct.file(table)), b = table_rows(reduced.file(table));
    ASSERT_EQ(a.size(), 6u);
    ASSERT_EQ(b.size(), 6u);
    // the complex moduli: p33 of deltavol1; C11, C13, C33, C55
    const std::vector<std::size_t> columns =
        std::string(program) == "stiffness" ? std::vector<std::size_t>{2, 4, 6, 8} : std::vector<std::size_t>{2};
    for (std::size_t r = 0; r < a.size(); ++r)
      for (const std::size_t c : columns) {
        const std::complex<double> x(a[r][c], a[r][c + 1]), y(b[r][c], b[r][c + 1]);
        EXPECT_LT(std::abs(x - y) / std::abs(x), 1e-5) << r << " " << c;
        EXPECT_NEAR(y.imag() / y.real(), x.imag() / x.real(), 1e-5) << r << " " << c;
      }
  }
}
