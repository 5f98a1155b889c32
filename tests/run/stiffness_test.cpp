// The stiffness program run on small samples: status, trace, stiffness.dat and
// angles.dat; the two-phase limit against comptest; the checks over a sweep;
// the runs that must stop without numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/solve_tolerance.hpp"
#include "helpers/run_helpers.hpp"
#include "solver/sparse_solver.hpp"

using namespace testing_support;

namespace {

using cplx = std::complex<double>;

// The numbers of the data rows of a table (lines not starting with '#').
std::vector<std::vector<double>> rows_of(const std::string& text) {
  std::vector<std::vector<double>> rows;
  for (const std::string& l : lines_of(text)) {
    if (l.empty() || l[0] == '#') continue;
    std::istringstream in(l);
    std::vector<double> row;
    for (double v; in >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

std::string example(const std::string& name) { return shipped_example(name); }

// The numbers after `label` on its first trace line.
std::vector<double> numbers_after(const std::string& trace, const std::string& label) {
  for (const std::string& l : lines_of(trace)) {
    if (l.rfind(" " + label, 0) != 0) continue;
    std::istringstream in(l.substr(label.size() + 1));
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    return v;
  }
  return {};
}

// Two layers of the shaley-sand model with (almost) no solid 3: two phases.
Sample two_phase(int nx, int ny) {
  Sample s;
  s.nx = nx;
  s.ny = ny;
  s.frec_min = 100.0;
  s.sample_length = 0.1;
  for (Layer& l : s.layers) {
    l.nl = ny / 2;
    l.s3 = 1e-6;
    l.coef_b13 = 0.0;
  }
  s.layers[1].phi_layer_m = 0.32;
  s.layers[1].capa_1_0 = 1e-13;
  return s;
}

// Two halves of different water proportion, dissipative at every frequency:
// the sample of the tests of the checks and the density.
Sample lossy_layers() {
  Sample s;
  s.nx = 3;
  s.ny = 4;
  s.nfrec = 3;
  s.frec_min = 10.0;
  s.frec_max = 1.0e3;
  for (Layer& l : s.layers) l.nl = 2;
  s.layers[0].ro3 = 1500.0;  // solid 3 far lighter than solid 1 (2650)
  s.layers[1].phi_layer_m = 0.15;
  return s;
}

}  // namespace

// The three checks over a sweep of a lossy two-layer sample, in the trace
// and in their columns of stiffness.dat. Reciprocity compares C13 from test
// Z with C31 from test X: two solves, which agree to their rounding but not
// to the last bit, so that a reading of both from one test (an exact zero)
// shows; the energy balance of the file is the largest of the three tests'.
TEST(Stiffness, ChecksOfEveryTestInTheirColumns) {
  Sample s = lossy_layers();
  s.nfrec = 5;
  const RunResult r = run_program("stiffness", data_file(s), "", RunSetup{.args = "--sweep"});
  ASSERT_EQ(r.status, 7) << r.errors;
  const auto table = rows_of(r.file("stiffness.dat"));
  ASSERT_EQ(table.size(), 5u);
  std::vector<std::vector<double>> reciprocity, energy, passivity;
  for (const std::string& l : lines_of(r.trace)) {
    std::istringstream in(l);
    std::vector<double> v;
    std::string w;
    for (; in >> w;) {
      char* end = nullptr;
      const double x = std::strtod(w.c_str(), &end);
      if (end != w.c_str() && *end == '\0') v.push_back(x);
    }
    if (l.rfind(" reciprocity |C13-C31|/|C13| =", 0) == 0) reciprocity.push_back(v);
    if (l.rfind(" energy balance |Im Caa-Da|/|Caa|, a = X, Z, S", 0) == 0) energy.push_back(v);
    if (l.rfind(" passivity: smallest eigenvalue of Im C / max|C| =", 0) == 0) passivity.push_back(v);
  }
  ASSERT_EQ(reciprocity.size(), 5u);
  ASSERT_EQ(energy.size(), 5u);
  ASSERT_EQ(passivity.size(), 5u);
  // (the largest over the sweep: one frequency may see two readings agree to the last bit)
  double largest_reciprocity = 0.0;
  double largest_energy[3] = {0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(table[i][0]);
    ASSERT_EQ(reciprocity[i].size(), 1u);
    ASSERT_EQ(energy[i].size(), 3u);
    ASSERT_EQ(passivity[i].size(), 1u);
    EXPECT_EQ(table[i][10], reciprocity[i][0]);
    EXPECT_EQ(table[i][11], std::max({energy[i][0], energy[i][1], energy[i][2]}));
    EXPECT_EQ(table[i][12], passivity[i][0]);
    // each within the rounding of the solves, and each test's balance computed
    EXPECT_LT(reciprocity[i][0], kBetweenSolves);
    for (std::size_t a = 0; a < 3; ++a) {
      EXPECT_LT(energy[i][a], kBetweenSolves);
      largest_energy[a] = std::max(largest_energy[a], energy[i][a]);
    }
    EXPECT_GT(passivity[i][0], -kBetweenSolves);
    EXPECT_GT(table[i][7], 1e-4 * table[i][6]);  // Im C33: the sample dissipates
    largest_reciprocity = std::max(largest_reciprocity, reciprocity[i][0]);
  }
  EXPECT_GT(largest_reciprocity, 0.0) << "C13 and C31 read from one test";
  // Im C_aa and D_a are two sums of rounded products: each test's balance is
  // computed when it is not zero somewhere
  for (std::size_t a = 0; a < 3; ++a) EXPECT_GT(largest_energy[a], 0.0) << "test " << "XZS"[a];
}

// The mean bulk density of the cells from the layers by hand: every cell is
// of material 1, its water proportion phi that of its half of the sample
// (layer 1's below, layer 2's above), and in the shaley-sand model it holds
// (1 - s3)(1 - phi) of solid 1, s3 (1 - phi) of solid 3 and phi of water.
// Every velocity of angles.dat
// follows from it and the moduli of stiffness.dat: along the axes
// rho V^2 = C33, C55 (0 degrees) and C11, C55 (90 degrees), with the phase
// velocity 1 / Re(1 / V) of the complex velocity V.
TEST(Stiffness, DensityAndVelocitiesFollowTheVolumeFractions) {
  const Sample s = lossy_layers();
  const RunResult r = run_program("stiffness", data_file(s));
  ASSERT_EQ(r.status, 7) << r.errors;
  const Layer& m = s.layers[0];
  double rho = 0.0;
  for (const Layer& half : s.layers) {
    const double phi = half.phi_layer_m;
    rho += 0.5 * ((1.0 - m.s3) * (1.0 - phi) * m.ro1 + m.s3 * (1.0 - phi) * m.ro3 + phi * m.ro2);
  }
  const auto printed = numbers_after(r.trace, "mean bulk density of the cells rho (kg/m**3)");
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_NEAR(printed[0], rho, 1e-12 * rho);
  const auto c = rows_of(r.file("stiffness.dat")).at(0);
  const auto angles = rows_of(r.file("angles.dat"));
  ASSERT_EQ(angles.size(), 19u);
  auto vel = [&](double re, double im) { return 1.0 / (1.0 / std::sqrt(cplx(re, im) / rho)).real(); };
  const double tol = 1e-12;
  EXPECT_NEAR(angles[0][2], vel(c[6], c[7]), tol * angles[0][2]);    // qP along z: C33
  EXPECT_NEAR(angles[0][4], vel(c[8], c[9]), tol * angles[0][4]);    // qSV along z: C55
  EXPECT_NEAR(angles[18][2], vel(c[2], c[3]), tol * angles[18][2]);  // qP along x: C11
  EXPECT_NEAR(angles[18][4], vel(c[8], c[9]), tol * angles[18][4]);  // qSV along x: C55
}

// A sweep keeps the factorizations of both matrices (X and Z share one, S
// has its own): twice the memory of a run of one frequency, which holds one
// at a time. With room for one and a half, the sweep is refused before
// anything is computed and the run of one frequency goes through.
TEST(Stiffness, SweepNeedsMemoryForTwoFactorizations) {
  const Sample s = lossy_layers();
  const double one = solver::estimated_machine_bytes(static_cast<long long>(s.nx) * s.ny);
  const std::string room = "ROCKFEM_AVAILABLE_MEMORY=" + std::to_string(static_cast<long long>(1.5 * one));
  const RunResult sweep = run_program("stiffness", data_file(s), "", RunSetup{.args = "--sweep", .environment = room});
  EXPECT_EQ(sweep.status, 4) << sweep.errors;
  EXPECT_NE(sweep.errors.find("for the two factorizations of a stiffness sweep"), std::string::npos) << sweep.errors;
  EXPECT_EQ(sweep.trace.find("number of unknowns"), std::string::npos);
  EXPECT_FALSE(sweep.has("stiffness.dat"));
  const RunResult single = run_program("stiffness", data_file(s), "", RunSetup{.environment = room});
  EXPECT_EQ(single.status, 7) << single.errors;
  EXPECT_EQ(rows_of(single.file("stiffness.dat")).size(), 1u);
}

// The permafrost example (two layers, 20 x 20, 10 Hz): the equivalent
// medium's C33 is nearly lossless where comptest's p33 shows the slip of the
// free solid 3 at the loaded edge (1000/Q 31.1).
TEST(Stiffness, PermafrostExampleWritesTheBlockAndBothFiles) {
  const RunResult r = run_program("stiffness", example("permafrost_layered.dat"));
  ASSERT_EQ(r.status, 7) << r.errors;
  EXPECT_NE(r.errors.find("STOP 7"), std::string::npos);
  EXPECT_NE(r.trace.find(" ***** stiffness of the equivalent medium *****"), std::string::npos);
  const auto c33 = numbers_after(r.trace, "C33 (Pa): Re, Im, 1000/Q ");
  ASSERT_EQ(c33.size(), 3u);
  EXPECT_NEAR(c33[2], 4.2, 0.05);  // measured with an independent implementation
  EXPECT_NEAR(c33[2], 1000 * c33[1] / c33[0], 1e-12);

  EXPECT_FALSE(r.has("stiffness.dat.part"));
  EXPECT_FALSE(r.has("angles.dat.part"));
  const auto table = rows_of(r.file("stiffness.dat"));
  ASSERT_EQ(table.size(), 1u);
  ASSERT_EQ(table[0].size(), 13u);
  EXPECT_EQ(table[0][0], 10.0);
  EXPECT_NEAR(table[0][1], 2 * M_PI * 10.0, 1e-12);
  EXPECT_EQ(table[0][6], c33[0]);  // %.17g and the trace's 17 digits agree
  EXPECT_EQ(table[0][7], c33[1]);
  const auto c11 = numbers_after(r.trace, "C11 (Pa): Re, Im, 1000/Q ");
  const auto c13 = numbers_after(r.trace, "C13 (Pa): Re, Im, 1000/Q ");
  const auto c55 = numbers_after(r.trace, "C55 (Pa): Re, Im, 1000/Q ");
  EXPECT_EQ(table[0][2], c11[0]);
  EXPECT_EQ(table[0][5], c13[1]);
  EXPECT_EQ(table[0][8], c55[0]);
  EXPECT_LT(table[0][10], kBetweenSolves);   // reciprocity
  EXPECT_LT(table[0][11], kBetweenSolves);   // energy balance
  EXPECT_GT(table[0][12], -kBetweenSolves);  // passivity
  EXPECT_EQ(lines_of(r.file("stiffness.dat"))[0].rfind("# frec(Hz) omega(rad/s) Re_C11(Pa)", 0), 0u);

  // angles.dat: 0, 5, ..., 90 degrees; 0 is C33 and C55, 90 is C11 and C55
  const auto angles = rows_of(r.file("angles.dat"));
  ASSERT_EQ(angles.size(), 19u);
  const double rho = numbers_after(r.trace, "mean bulk density of the cells rho (kg/m**3)").at(0);
  auto vel = [&](double re, double im) { return 1.0 / (1.0 / std::sqrt(cplx(re, im) / rho)).real(); };
  for (std::size_t i = 0; i < angles.size(); ++i) {
    ASSERT_EQ(angles[i].size(), 6u);
    EXPECT_EQ(angles[i][0], 10.0);
    EXPECT_EQ(angles[i][1], 5.0 * static_cast<double>(i));
  }
  EXPECT_NEAR(angles[0][2], vel(c33[0], c33[1]), 1e-9);
  EXPECT_NEAR(angles[0][3], c33[2], 1e-9);
  EXPECT_NEAR(angles[0][4], vel(c55[0], c55[1]), 1e-9);
  EXPECT_NEAR(angles[18][2], vel(c11[0], c11[1]), 1e-9);
  EXPECT_NEAR(angles[18][3], c11[2], 1e-9);
  EXPECT_NEAR(angles[18][5], c55[2], 1e-9);
  EXPECT_NE(r.trace.find(" qSV angle(deg), velocity(m/s), 1000/Q           45"), std::string::npos);
}

// The trace starts as comptest's: the echo, the first-cell coefficients, then
// (after the density line) the plane waves of cell (1,1).
TEST(Stiffness, TraceHasComptestsEchoFirstCellAndPlaneWaveLines) {
  const std::string data = example("permafrost_layered.dat");
  const auto s = lines_of(run_program("stiffness", data).trace);
  const auto c = lines_of(run_program("comptest", data).trace);
  std::size_t n = 0;
  while (n < s.size() && s[n].rfind(" mean bulk density of the cells", 0) != 0) ++n;
  ASSERT_LT(n, s.size());
  ASSERT_GT(c.size(), n + 1);
  EXPECT_EQ(c[n], "   computes average density, ");
  EXPECT_TRUE(std::equal(s.begin(), s.begin() + static_cast<long>(n), c.begin()));
  // the cycle's plane-wave lines, from "cycle=" to the number of unknowns
  auto block = [](const std::vector<std::string>& t) {
    auto a = std::find(t.begin(), t.end(), " cycle=           1");
    auto b = std::find_if(a, t.end(), [](const std::string& l) { return l.rfind(" number of unknowns", 0) == 0; });
    std::vector<std::string> v(a, b);
    // comptest writes the cell side among them
    v.erase(std::remove_if(v.begin(), v.end(), [](const std::string& l) { return l.rfind("  h ", 0) == 0; }), v.end());
    return v;
  };
  EXPECT_GT(block(s).size(), 10u);
  EXPECT_EQ(block(s), block(c));
}

// A layered sample does not depend on its width: 20 x 20 and 1 x 20.
TEST(Stiffness, LayeredExampleDoesNotDependOnNx) {
  std::string narrow = example("permafrost_layered.dat");
  const std::size_t at = narrow.find("20        nx");
  ASSERT_NE(at, std::string::npos);
  narrow.replace(at, 2, " 1");
  const RunResult wide = run_program("stiffness", example("permafrost_layered.dat"));
  const RunResult column = run_program("stiffness", narrow);
  ASSERT_EQ(wide.status, 7) << wide.errors;
  ASSERT_EQ(column.status, 7) << column.errors;
  const auto a = rows_of(wide.file("stiffness.dat")).at(0), b = rows_of(column.file("stiffness.dat")).at(0);
  for (std::size_t c = 2; c < 10; c += 2) {
    const cplx x(a.at(c), a.at(c + 1)), y(b.at(c), b.at(c + 1));
    EXPECT_LT(std::abs(x - y) / std::abs(x), kBetweenSolves) << "column " << c + 1;
  }
}

// With two phases the load of comptest through solid 1 is the load of the
// medium: its p33 is the equivalent medium's C33.
TEST(Stiffness, TwoPhaseC33IsComptestsP33) {
  const Sample s = two_phase(4, 20);
  const RunResult st = run_program("stiffness", data_file(s));
  ASSERT_EQ(st.status, 7) << st.errors;
  const RunResult ct = run_program("comptest", data_file(s), "", RunSetup{.args = "--sweep"});
  ASSERT_EQ(ct.status, 7) << ct.errors;
  const auto c33 = numbers_after(st.trace, "C33 (Pa): Re, Im, 1000/Q ");
  const auto p33 = rows_of(ct.file("sweep_p33.dat")).at(0);  // first frequency: deltavol1 Re, Im at 2, 3
  const cplx a(c33.at(0), c33.at(1)), b(p33.at(2), p33.at(3));
  EXPECT_LT(std::abs(a - b) / std::abs(b), 1e-5) << a << " " << b;
  EXPECT_GT(a.imag(), 1e-4 * a.real());  // a lossy case, not a trivial one
}

// A sweep over six decades of a small fractal sample: reciprocity, energy
// balance and passivity at every frequency.
TEST(Stiffness, SweepOfAFractalSampleKeepsItsChecksAtEveryFrequency) {
  Sample s;
  s.nx = 6;
  s.ny = 5;
  s.model = 1;
  s.frec_min = 1.0;
  s.frec_max = 1.0e6;
  s.nfrec = 7;
  std::ostringstream frac;
  for (int k = 1; k <= s.ny; ++k)
    for (int j = 1; j <= s.nx; ++j) frac << 0.15 + 0.2 * std::fabs(std::sin(1.7 * j + 0.9 * k * k)) << "\n";
  const RunResult r = run_program("stiffness", data_file(s), frac.str(), RunSetup{.args = "--sweep --in-flight 2"});
  ASSERT_EQ(r.status, 7) << r.errors << r.trace.substr(r.trace.size() > 3000 ? r.trace.size() - 3000 : 0);
  const auto table = rows_of(r.file("stiffness.dat"));
  ASSERT_EQ(table.size(), 7u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i][0]);
    EXPECT_NEAR(table[i][0], std::pow(10.0, static_cast<double>(i)), 1e-6 * table[i][0]);
    EXPECT_LT(table[i][10], kBetweenSolves);
    EXPECT_LT(table[i][11], kBetweenSolves);
    EXPECT_GT(table[i][12], -kBetweenSolves);
    EXPECT_GT(table[i][7], 0.0);  // Im C33: the fractal sample dissipates
  }
  EXPECT_EQ(rows_of(r.file("angles.dat")).size(), 7u * 19u);
}

// Runs that stop without numbers: a singular system (no fluid friction) and a
// friction form negative in a cell other than (1,1).
TEST(Stiffness, StopsWithoutNumbers) {
  Sample no_friction;
  no_friction.nx = no_friction.ny = 3;
  for (Layer& l : no_friction.layers) {
    l.eta = 0.0;
    l.coef_b13 = 0.0;
  }
  const RunResult r99 = run_program("stiffness", data_file(no_friction));
  EXPECT_EQ(r99.status, 99) << r99.errors;
  EXPECT_NE(r99.trace.find(" FLAG="), std::string::npos);
  // what a singular system usually means, in plain words on the error stream
  EXPECT_NE(r99.errors.find("Here eta(1) = 0."), std::string::npos) << r99.errors;
  EXPECT_EQ(r99.trace.find("C33 (Pa)"), std::string::npos);
  EXPECT_FALSE(r99.has("stiffness.dat"));  // only the incomplete table, with its header alone
  EXPECT_EQ(lines_of(r99.file("stiffness.dat.part")).size(), 1u);
  EXPECT_FALSE(r99.has("angles.dat"));

  // Every cell is of material 1; its friction form depends on the water
  // proportion. With coef_b13 = -1.2e7 it holds in the half of water
  // proportion 0.25 (cell (1,1)) and fails in the half of 0.35 (threshold
  // -1.6e7 and -0.87e7 there).
  Sample bad_layer;
  bad_layer.nx = 2;
  bad_layer.ny = 4;
  for (Layer& l : bad_layer.layers) l.coef_b13 = -1.2e7;
  bad_layer.layers[1].phi_layer_m = 0.35;
  const RunResult r = run_program("stiffness", data_file(bad_layer));
  EXPECT_EQ(r.status, 99998 % 256) << r.errors;
  EXPECT_NE(r.errors.find("STOP 99998"), std::string::npos);
  EXPECT_NE(r.trace.find(" Coef. de friccion for j,k             1           3"), std::string::npos);
  EXPECT_EQ(r.trace.find("C33 (Pa)"), std::string::npos);
  // comptest checks cell (1,1) only and runs on
  EXPECT_EQ(run_program("comptest", data_file(bad_layer)).status, 7);
}

TEST(Stiffness, HelpAndRefusedOptions) {
  const RunResult help = run_program("stiffness", "", "", RunSetup{.args = "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.trace.find("Usage: stiffness"), std::string::npos);
  EXPECT_NE(help.trace.find("angles.dat"), std::string::npos);
  const RunResult bad = run_program("stiffness", "", "", RunSetup{.args = "--fast"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.errors.find("unknown option \"--fast\""), std::string::npos) << bad.errors;
  EXPECT_NE(bad.errors.find("stiffness.dat"), std::string::npos) << bad.errors;
}

// --refine: every cell K x K elements carrying its coefficients.

// --refine 1 is the run without it, byte for byte; K > 1 says so on the trace.
TEST(StiffnessRefine, RefineOneIsTheRunWithoutIt) {
  const std::string data = example("permafrost_layered.dat");
  const RunResult plain = run_program("stiffness", data);
  const RunResult one = run_program("stiffness", data, "", RunSetup{.args = "--refine 1"});
  ASSERT_EQ(plain.status, 7) << plain.errors;
  EXPECT_EQ(one.status, 7);
  EXPECT_EQ(one.trace, plain.trace);
  EXPECT_EQ(one.errors, plain.errors);
  for (const char* f : {"stiffness.dat", "angles.dat", "matnum_p33_gnu"}) EXPECT_EQ(one.file(f), plain.file(f)) << f;
  EXPECT_EQ(plain.trace.find("refined grid"), std::string::npos);
}

// Splitting every cell into 2 x 2 is the same sample on a grid twice as fine:
// the layered example with --refine 2 equals its data file with nx, ny and
// both nl doubled.
TEST(StiffnessRefine, RefineTwoIsTheDoubledDataFile) {
  const std::string data = example("permafrost_layered.dat");
  std::string doubled = data;
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"20        nx", "40        nx"},
                                 {"20        ny", "40        ny"},
                                 {"10        nl(1)", "20        nl(1)"},
                                 {"10        nl(2)", "20        nl(2)"}}) {
    const std::size_t at = doubled.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    doubled.replace(at, from.size(), to);
  }
  const RunResult coarse = run_program("stiffness", data);
  const RunResult refined = run_program("stiffness", data, "", RunSetup{.args = "--refine 2"});
  const RunResult fine = run_program("stiffness", doubled);
  ASSERT_EQ(coarse.status, 7) << coarse.errors;
  ASSERT_EQ(refined.status, 7) << refined.errors;
  ASSERT_EQ(fine.status, 7) << fine.errors;
  EXPECT_EQ(numbers_after(refined.trace, "refined grid: elements per cell side, nx, ny, element size h "),
            (std::vector<double>{2, 40, 40, 0.005}));
  EXPECT_EQ(numbers_after(refined.trace, "number of unknowns nodos = "),
            numbers_after(fine.trace, "number of unknowns nodos = "));
  const auto a = rows_of(refined.file("stiffness.dat")).at(0), b = rows_of(fine.file("stiffness.dat")).at(0),
             c = rows_of(coarse.file("stiffness.dat")).at(0);
  ASSERT_EQ(a.size(), 13u);
  for (std::size_t col = 0; col < 10; ++col)
    EXPECT_LE(std::fabs(a[col] - b[col]), 1e-10 * std::fabs(b[col])) << "column " << col + 1;
  for (std::size_t col = 10; col < 13; ++col) EXPECT_LT(std::fabs(a[col] - b[col]), 1e-8) << "column " << col + 1;
  // the refinement is seen: Im C33 moves by more than rounding from the unrefined run
  EXPECT_GT(std::fabs(a[7] - c[7]), 1e-3 * std::fabs(c[7]));
  // the angles table follows the refined moduli
  EXPECT_EQ(rows_of(refined.file("angles.dat")).size(), 19u);
  EXPECT_EQ(rows_of(refined.file("angles.dat")).at(0).at(2), rows_of(fine.file("angles.dat")).at(0).at(2));
}

// A homogeneous sample strains uniformly with the fluid at rest, so its
// stiffness is the closed form of the two solids strained together at every
// K: C55 = mu1 + mu3 + mu13 (the cell's moduli on the trace), C33 = C11 =
// C13 + 2 C55, all real.
TEST(StiffnessRefine, HomogeneousSampleKeepsItsClosedFormUnderRefinement) {
  Sample s;
  s.nx = 3;
  s.ny = 4;
  for (Layer& l : s.layers) l.nl = 2;  // two identical layers: one material
  std::vector<double> first;
  for (int k : {1, 2, 3}) {
    SCOPED_TRACE(k);
    const RunResult r = run_program("stiffness", data_file(s), "", RunSetup{.args = "--refine " + std::to_string(k)});
    ASSERT_EQ(r.status, 7) << r.errors;
    EXPECT_EQ(r.trace.find("refined grid") != std::string::npos, k > 1);
    const double mu = 1e9 * (numbers_after(r.trace, "mu1(GPa)    =").at(0) + numbers_after(r.trace, "mu3(GPa)    =").at(0) +
                             numbers_after(r.trace, "mu13(GPA)   =").at(0));
    const auto row = rows_of(r.file("stiffness.dat")).at(0);
    const cplx c11(row[2], row[3]), c13(row[4], row[5]), c33(row[6], row[7]), c55(row[8], row[9]);
    // (each a solve, or two, against a closed form: within their rounding)
    EXPECT_LT(std::abs(c55 - mu) / mu, kBetweenSolves) << c55 << " " << mu;
    EXPECT_LT(std::abs(c33 - c11) / std::abs(c11), kBetweenSolves);
    EXPECT_LT(std::abs(c11 - c13 - 2.0 * c55) / std::abs(c11), kBetweenSolves);
    EXPECT_LT(std::fabs(c11.imag()), kBetweenSolves * c11.real());
    if (first.empty()) first = row;
    for (std::size_t col = 2; col < 10; col += 2) EXPECT_NEAR(row[col], first[col], kBetweenSolves * std::fabs(first[col]));
  }
}

// --converge follows all four moduli, on uniform levels (K) or graded ones
// (the level and each level's mesh in the trace), with the level reached and
// the changes in the table; the memory check counts the refined grid.
TEST(StiffnessRefine, ConvergeOnEveryModulusAndTheFineGridChecked) {
  struct Case {
    const char* args;
    const char* columns;
    const char* reached;
    int last_level;
  };
  for (const Case& c : {Case{"--sweep --converge 1e-9 --max-refine 2", " K err_modulus err_1000/Q\n",
                             "refine K reached, estimated relative error of the modulus, of 1000/Q ", 2},
                        Case{"--sweep --graded --converge 1e-9 --max-level 1", " level err_modulus err_1000/Q\n",
                             "grading level reached, estimated relative error of the modulus, of 1000/Q ", 1}}) {
    SCOPED_TRACE(c.args);
    Sample s;
    s.nfrec = 2;
    const RunResult r = run_program("stiffness", data_file(s), "", RunSetup{.args = c.args});
    ASSERT_EQ(r.status, 7) << r.errors;
    const std::string table = r.file("stiffness.dat");
    EXPECT_NE(table.find(c.columns), std::string::npos) << table;
    EXPECT_EQ(value_after(r.trace, c.reached), c.last_level);
    // four readings per level (C11, C13, C33, C55), two levels per frequency
    const std::string reading = c.last_level == 2 ? "refine K, modulus" : "grading level, modulus";
    std::size_t readings = 0;
    for (std::size_t at = r.trace.find(reading); at != std::string::npos; at = r.trace.find(reading, at + 1))
      ++readings;
    EXPECT_EQ(readings, 2u * 2u * 4u);
    EXPECT_NE(r.errors.find("--converge 1e-09 was not reached"), std::string::npos) << r.errors;
    for (const std::vector<double>& row : table_rows(table)) EXPECT_EQ(row[13], c.last_level);
  }
  const RunResult big = run_program("stiffness", example("permafrost_layered.dat"), "",
                                    RunSetup{.args = "--refine 1024"});
  EXPECT_EQ(big.status, 4) << big.errors;
  EXPECT_NE(big.errors.find("20480 x 20480"), std::string::npos) << big.errors;
  EXPECT_FALSE(big.has("stiffness.dat.part"));
}
