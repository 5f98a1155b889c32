// A reading with a negative 1000/Q is not passive: the run says so once, on
// the error stream, and names the stiffness modulus that measures the medium.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/run_helpers.hpp"

using namespace testing_support;

namespace {

std::string example(const std::string& name) { return shipped_example(name); }

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The shipped permafrost example with its first layer only (a homogeneous
// sample) and frec_min = 100 Hz.
std::string homogeneous_permafrost() {
  std::istringstream in(example("permafrost_layered.dat"));
  std::string out;
  int line = 0;
  for (std::string l; std::getline(in, l) && line < 29; ++line) {
    if (line == 0) l = "100.0";
    if (line == 8) l = "1";
    out += l + "\n";
  }
  return out;
}

}  // namespace

// sheartest's reading is the tangent of the shear angle, not the work of its
// stresses: its 1000/Q turns negative in the layered example's sweep (first
// at 46.4 Hz, -0.46 near 150 Hz) and on a homogeneous sample (-1.36 at
// 100 Hz). One warning per run, at the first such frequency, naming C55.
TEST(PassivityWarning, SheartestSaysItsReadingIsNotPassiveOnce) {
  struct Case {
    const char* what;
    std::string data;
    std::string args;
    std::string value;  // as the warning prints it
  };
  const std::vector<Case> cases = {
      {"layered sweep", example("permafrost_layered_sweep.dat"), "--sweep", "(-0.103 at 46.4159 Hz"},
      {"homogeneous sample", homogeneous_permafrost(), "", "(-1.36 at 100 Hz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = run_program("sheartest", c.data, "", {.args = c.args});
    ASSERT_EQ(r.status, 7) << r.errors;
    EXPECT_EQ(count(r.errors, "is negative"), 1u) << r.errors;
    EXPECT_NE(r.errors.find("sheartest: warning: 1000/Q of the shear modulus is negative " + c.value), std::string::npos)
        << r.errors;
    EXPECT_NE(r.errors.find("not passive here"), std::string::npos);
    EXPECT_NE(r.errors.find("C55 of stiffness"), std::string::npos);
    // the table holds the negative value the warning names
    const auto rows = table_rows(r.file("sweep_p55.dat"));
    double lowest = 0.0;
    for (const auto& row : rows) lowest = std::min(lowest, row.at(5));
    EXPECT_LT(lowest, 0.0);
  }
}

// comptest's main reading, p33 from deltavol1, is the work of its load: no
// warning on the shipped examples, single runs and sweeps, although the
// solid-3 and weighted readings (deltavol3, deltavol) of their tables are
// negative there (boundary-layer readings, left out of the warning).
TEST(PassivityWarning, NoneOnTheShippedComptestRuns) {
  struct Case {
    const char* data;
    const char* porosity;
  };
  const std::vector<Case> cases = {{"permafrost_layered.dat", ""},
                                   {"shaley_sand_layered.dat", ""},
                                   {"permafrost_layered_sweep.dat", ""},
                                   {"fractal/shaley_sand_fractal.dat", "fractal/porosity.frac"}};
  for (const Case& c : cases) {
    for (const char* args : {"", "--sweep"}) {
      SCOPED_TRACE(std::string(c.data) + " " + args);
      const RunResult r =
          run_program("comptest", example(c.data), *c.porosity ? example(c.porosity) : "", {.args = args});
      ASSERT_EQ(r.status, 7) << r.errors;
      EXPECT_EQ(r.errors.find("is negative"), std::string::npos) << r.errors;
      bool deltavol3_negative = false;
      for (const auto& row : table_rows(r.file("sweep_p33.dat"))) {
        EXPECT_GT(row.at(5), 0.0);
        deltavol3_negative = deltavol3_negative || row.at(10) < 0.0;
      }
      if (std::string(args) == "--sweep") {
        EXPECT_TRUE(deltavol3_negative);
      }
    }
  }
}
