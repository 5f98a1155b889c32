// The three programs run on small samples: exit status, result files and the
// key trace lines, and the effective moduli of homogeneous frictionless
// samples against their closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "helpers/run_helpers.hpp"
#include "input/data_file.hpp"
#include "rockphysics/e_modulus.hpp"
#include "support/constants.hpp"

using namespace testing_support;

namespace {

// Elastic coefficients of a homogeneous sample (every cell alike), computed by
// the constitutive stage on its own.
rockphysics::ElasticCoefficients homogeneous_coefficients(const Sample& s) {
  std::istringstream in(data_file(s));
  support::LineSource src(in, "test");
  std::ostringstream sink;
  input::DataFile f = input::read_data_file(src, sink, input::EchoStyle::AsStored);
  support::CellArray<int> matnum(1, 1, 1);
  support::CellArray<double> phi(1, 1, s.layers[0].phi_layer_m);
  f.run.nx = f.run.ny = 1;
  rockphysics::ElasticCoefficients e(1, 1);
  rockphysics::e_modulus(f.run, f.layers, matnum, phi, support::kTwoPi * s.frec_min,
                         {false, false, false}, sink, e);
  return e;
}

Sample frictionless(int nx, int ny) {
  Sample s;
  s.nx = nx;
  s.ny = ny;
  for (Layer& l : s.layers) {
    l.eta = 0.0;  // no fluid friction, no viscous shear modulus
    l.coef_b13 = 0.0;
  }
  return s;
}

}  // namespace

TEST(EndToEnd, ComptestWritesEveryFileAndStopsWith7) {
  Sample s;
  const RunResult r = run_program("comptest", data_file(s));
  ASSERT_EQ(r.status, 7) << r.errors;
  EXPECT_NE(r.errors.find("STOP 7"), std::string::npos);
  EXPECT_EQ(lines_of(r.file("matnum_p33")).size(), 12u);
  EXPECT_EQ(lines_of(r.file("matnum_p33_gnu")).size(), 12u);
  EXPECT_EQ(lines_of(r.file("vp_eq.phi")).size(), 1u);
  EXPECT_EQ(lines_of(r.file("1000_over_q_eq.phi")).size(), 1u);
  EXPECT_EQ(lines_of(r.file("mod_pressure_p33")).size(), 12u);        // every cell
  EXPECT_EQ(lines_of(r.file("mod_grad_pressure_p33")).size(), 2u);    // (nx-2)(ny-2) interior cells
  EXPECT_NE(r.trace.find(" number of unknowns nodos = "), std::string::npos);
  EXPECT_NE(r.trace.find("cycle="), std::string::npos);
  const double vel = value_after(r.trace, "from deltavol1 Velocity(m/s) FE = ");
  EXPECT_GT(vel, 1000.0);
  EXPECT_LT(vel, 8000.0);
  EXPECT_FALSE(r.has("fort.16"));
}

TEST(EndToEnd, ComptestMassForcesWaterAndWritesSweepFiles) {
  Sample s;
  const RunResult r = run_program("comptest_mass", data_file(s));
  ASSERT_EQ(r.status, 40) << r.errors;
  const std::pair<const char*, std::size_t> expected_lines[] = {
      {"vp_eq.dat", 1}, {"1000_over_Qp_eq_ice.phi", 1}, {"mod_pressure_p33_ice", 12},
      {"mod_grad_pressure_p33_ice", 2}, {"fort.16", 1}, {"fort.17", 1}, {"fort.54", 1}};
  for (const auto& [name, count] : expected_lines) EXPECT_EQ(lines_of(r.file(name)).size(), count) << name;
  const auto f18 = lines_of(r.file("fort.18"));
  ASSERT_EQ(f18.size(), 2u);
  EXPECT_EQ(f18[0], f18[1]);
  // The water proportion of layer 1 is forced to 0.1 whatever the file says.
  EXPECT_NEAR(std::stod(r.file("vp_eq.dat")), 0.1, 1e-15);
  EXPECT_NE(r.trace.find(" running time="), std::string::npos);
}

TEST(EndToEnd, SheartestStopsWith7) {
  Sample s;
  const RunResult r = run_program("sheartest", data_file(s));
  ASSERT_EQ(r.status, 7) << r.errors;
  EXPECT_EQ(lines_of(r.file("vs_eq.dat")).size(), 1u);
  EXPECT_EQ(lines_of(r.file("1000_over_qs_eq.dat")).size(), 1u);
  EXPECT_EQ(lines_of(r.file("mod_pressure_p55_ice")).size(), 12u);
  EXPECT_EQ(lines_of(r.file("mod_grad_pressure_p55_ice")).size(), 2u);
  EXPECT_NE(r.trace.find(" tangent angle ctita"), std::string::npos);
  EXPECT_GT(value_after(r.trace, "Re(cmu) FE                   = "), 0.0);
}

TEST(EndToEnd, FractalSampleReadsPorosityFile) {
  Sample s;
  s.nx = 3;
  s.ny = 2;
  s.model = 1;
  const RunResult r = run_program("comptest", data_file(s), "0.20\n0.21\n0.22\n0.23\n0.24\n0.25\n");
  EXPECT_EQ(r.status, 7) << r.errors;
  const RunResult missing = run_program("comptest", data_file(s));
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.errors.find("porosity.frac"), std::string::npos) << missing.errors;
}

TEST(EndToEnd, UnreadableDataFileGivesStatus2WithLine) {
  Sample s;
  std::string data = data_file(s);
  data.replace(data.find("\n4\n") + 1, 1, "x");  // nx unreadable (line 5)
  const RunResult r = run_program("comptest", data);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.errors.find("line 5"), std::string::npos) << r.errors;
}

// Homogeneous frictionless sample one cell wide or one cell high: the
// uniaxial-strain modulus with solid 3 free,
// (lambda1 + 2 mu1) - (d3 + mu13)^2 / (lambda3 + 2 mu3), lossless (Q =
// +Infinity, 1000/Q = +0). Solid 3, free of friction, moves against solid 1:
// the modulus from its area change is negative and real, its phase velocity
// infinite, and the run ends with status 3 after the solid-1 block.
TEST(ClosedForm, CompressibilityModulusOfHomogeneousFrictionlessColumn) {
  for (auto [nx, ny] : {std::pair{1, 12}, std::pair{9, 1}}) {
    const Sample s = frictionless(nx, ny);
    const auto e = homogeneous_coefficients(s);
    const double expected = (e.xlamce1_m(1, 1) + 2 * e.xne1_m(1, 1)) -
                            std::pow(e.d3e_m(1, 1) + e.xne13_m(1, 1), 2) / (e.xlamce3_m(1, 1) + 2 * e.xne3_m(1, 1));
    const RunResult r = run_program("comptest", data_file(s));
    ASSERT_EQ(r.status, 3) << r.errors;
    EXPECT_NE(r.errors.find("the effective modulus from deltavol3 is not a finite number"), std::string::npos)
        << r.errors;
    const double mstar = value_after(r.trace, "from deltavol1 Re(p33) FE mstar      = ");
    EXPECT_NEAR(mstar / expected, 1.0, 1e-9) << nx << " x " << ny;
    EXPECT_NE(r.trace.find(" from deltavol1  Q FE            =                   Infinity\n"), std::string::npos);
    EXPECT_NE(r.trace.find(" from deltavol1 1000/Q FE        =    0.0000000000000000"), std::string::npos);
    EXPECT_EQ(r.trace.find("from deltavol3 Velocity"), std::string::npos);  // the failing block is not written
  }
}

// Homogeneous frictionless sample under simple shear: solid 3 free, so
// cmu = (mu1 mu3 - mu13^2 / 4) / mu3.
TEST(ClosedForm, ShearModulusOfHomogeneousFrictionlessStrip) {
  for (auto [nx, ny] : {std::pair{1, 12}, std::pair{9, 1}}) {
    const Sample s = frictionless(nx, ny);
    const auto e = homogeneous_coefficients(s);
    const double mu1 = e.xne1_m(1, 1), mu3 = e.xne3_m(1, 1), mu13 = e.xne13_m(1, 1);
    const double expected = (mu1 * mu3 - mu13 * mu13 / 4) / mu3;
    const RunResult r = run_program("sheartest", data_file(s));
    ASSERT_EQ(r.status, 7) << r.errors;
    EXPECT_NEAR(value_after(r.trace, "Re(cmu) FE                   = ") / expected, 1.0, 1e-9);
    EXPECT_EQ(value_after(r.trace, "1000/Q  FE                   = "), 0.0);
  }
}

// With interior nodes the frictionless static system has uncontrolled
// divergence-free fluid modes: the run must not report numbers.
TEST(ClosedForm, SingularFrictionlessSystemStopsWith99) {
  const RunResult r = run_program("comptest", data_file(frictionless(3, 3)));
  EXPECT_EQ(r.status, 99) << r.trace.substr(r.trace.size() > 2000 ? r.trace.size() - 2000 : 0);
  EXPECT_NE(r.trace.find(" ESP="), std::string::npos);
  EXPECT_NE(r.trace.find(" FLAG="), std::string::npos);
  EXPECT_EQ(r.file("vp_eq.phi"), "");
}

// Runs that end before any result: the status and what is left behind.
TEST(EndToEnd, EarlyEnds) {
  Sample no_layers;
  no_layers.layers.clear();  // nlayers = 0: no material number is valid
  const RunResult r222 = run_program("comptest", data_file(no_layers));
  EXPECT_EQ(r222.status, 222);
  EXPECT_NE(r222.trace.find(" j,k, matnum(j,k) "), std::string::npos);
  EXPECT_EQ(lines_of(r222.file("matnum_p33_gnu")).size(), 1u);  // the failing cell's line is written
  EXPECT_EQ(r222.file("vp_eq.phi"), "");

  Sample huge;
  huge.nx = huge.ny = 3000;  // its system cannot even be indexed
  const RunResult r4 = run_program("sheartest", data_file(huge));
  EXPECT_EQ(r4.status, 4);
  EXPECT_NE(r4.errors.find("3000 x 3000"), std::string::npos) << r4.errors;

  Sample ice;
  ice.key_model = 0;
  ice.layers[0].phi_layer_m = ice.layers[0].phi_a_m;  // no room left for ice
  const RunResult r11 = run_program("comptest_mass", data_file(ice));
  EXPECT_EQ(r11.status, 11);
  EXPECT_NE(r11.trace.find(" ERROR, the code stops "), std::string::npos);
  EXPECT_NE(r11.errors.find("STOP 11"), std::string::npos);
}
