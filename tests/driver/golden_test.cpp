// Golden regression of the three programs on the shipped examples: every
// result file and the whole trace compared with the outputs kept under
// tests/golden (regenerate them with scripts/update_golden.sh only when a
// change of the results is intended).
//
// Text and integers must match exactly. A real may differ by the rounding of
// the sparse solver: 1e-9 of its own size, or of the largest value of its
// column (result files) or line (trace) for values that are small beside
// their neighbours, plus one unit of its last printed digit (a five-digit
// field may round the other way).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/output_compare.hpp"
#include "run_helpers.hpp"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

struct Example {
  const char* data;    // under examples/
  const char* golden;  // under tests/golden/
};

const Example kExamples[] = {
    {"permafrost_layered.dat", "permafrost_layered"},
    {"shaley_sand_layered.dat", "shaley_sand_layered"},
    {"fractal/shaley_sand_fractal.dat", "shaley_sand_fractal"},
};
const char* const kPrograms[] = {"comptest", "comptest_mass", "sheartest"};

std::string slurp(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace

TEST(Golden, ShippedExamplesReproduceEveryFileAndTheTrace) {
  const fs::path source(ROCKFEM_SOURCE_DIR);
  for (const Example& ex : kExamples) {
    const fs::path data = source / "examples" / ex.data;
    const fs::path frac = data.parent_path() / "porosity.frac";
    for (const char* program : kPrograms) {
      SCOPED_TRACE(std::string(program) + " on " + ex.data);
      const fs::path golden = source / "tests" / "golden" / ex.golden / program;
      ASSERT_TRUE(fs::exists(golden / "status")) << golden;
      const RunResult r = run_program(program, slurp(data), fs::exists(frac) ? slurp(frac) : "");
      EXPECT_EQ(std::to_string(r.status) + "\n", slurp(golden / "status")) << r.errors;
      // every real of the shipped examples is written as meant: no implied-decimal warning
      EXPECT_EQ(r.errors.find("implied decimals"), std::string::npos) << r.errors;

      std::set<std::string> expected_files;
      for (const auto& entry : fs::directory_iterator(golden)) {
        const std::string name = entry.path().filename().string();
        if (name == "status") continue;
        expected_files.insert(name);
        ASSERT_TRUE(r.has(name)) << name << " not written";
        std::string want = slurp(entry.path()), got = slurp(r.dir / name);
        if (name.rfind("sweep_p", 0) == 0) {
          // The results table's first line names the data file, which the
          // runner and scripts/update_golden.sh name differently: here it is
          // the file standard input is redirected from ("standard input"
          // under a launcher that hands it on through a pipe, as mpirun does).
          const std::string first = got.substr(0, got.find('\n'));
          const std::string head = "# " + std::string(program) + ", data file: ";
          EXPECT_TRUE(first == head + "data.dat" || first == head + "standard input") << first;
          want = want.substr(want.find('\n') + 1);
          got = got.substr(got.find('\n') + 1);
        }
        const std::string diff = output_difference(name, want, got, 1e-9);
        EXPECT_EQ(diff, "");
      }
      // Nothing else is written beside the inputs, the captured streams and
      // the (empty) lock file of the folder.
      for (const auto& entry : fs::directory_iterator(r.dir)) {
        const std::string name = entry.path().filename().string();
        if (name == "data.dat" || name == "errors.txt" || name == "porosity.frac") continue;
        if (name == ".rockfem.lock") {
          EXPECT_EQ(fs::file_size(entry.path()), 0u);
          continue;
        }
        EXPECT_TRUE(expected_files.count(name)) << "unexpected file " << name;
      }
      fs::remove_all(r.dir);
    }
  }
}

// The comparison itself must catch what it is there for.
TEST(Golden, ComparisonCatchesChangedValuesAndText) {
  struct Case {
    const char* produced;
    bool equal;
  };
  const std::string golden = " vp2 =    4038.0628363474857       m/s atp2 =    1.7823256281303282E-004\n"
                             " number of unknowns nodos =         2604\n    0.10000           3808.6\n";
  const Case cases[] = {
      {" vp2 =    4038.0628363474857       m/s atp2 =    1.7823256281303282E-004\n number of unknowns nodos =         2604\n"
       "    0.10000           3808.6\n",
       true},
      // solver rounding in the 13th digit
      {" vp2 =    4038.0628363475857       m/s atp2 =    1.7823256281303282E-004\n number of unknowns nodos =         2604\n"
       "    0.10000           3808.6\n",
       true},
      // a five-digit field rounding the other way
      {" vp2 =    4038.0628363474857       m/s atp2 =    1.7823256281303282E-004\n number of unknowns nodos =         2604\n"
       "    0.10000           3808.7\n",
       true},
      {" vp2 =   -4038.0628363474857       m/s atp2 =    1.7823256281303282E-004\n number of unknowns nodos =         2604\n"
       "    0.10000           3808.6\n",
       false},
      {" vp2 =    4038.0628363474857       m/s atp2 =    1.7823256281303282E-005\n number of unknowns nodos =         2604\n"
       "    0.10000           3808.6\n",
       false},
      {" vp2 =    4038.0628363474857       m/s atp2 =    1.7823256281303282E-004\n number of unknowns nodos =         2605\n"
       "    0.10000           3808.6\n",
       false},
      {" vp3 =    4038.0628363474857       m/s atp2 =    1.7823256281303282E-004\n number of unknowns nodos =         2604\n"
       "    0.10000           3808.6\n",
       false},
      {" vp2 =    4038.0628363474857       m/s atp2 =    1.7823256281303282E-004\n number of unknowns nodos =         2604\n"
       "    0.10000           3809.6\n",
       false},
      {" vp2 =    4038.0628363474857       m/s atp2 =    1.7823256281303282E-004\n number of unknowns nodos =         2604\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(output_difference("trace.txt", golden, c.produced, 1e-9).empty(), c.equal) << c.produced;
  }
}

// The values the solve does not touch (the lines before the number of
// unknowns, the plane waves) are held to their own size: a small attenuation
// beside a large velocity cannot hide behind it. After the solve the
// solver's rounding is allowed as above.
TEST(Golden, ComparisonHoldsSolveFreeValuesToTheirOwnSize) {
  struct Case {
    const char* what;
    const char* atp2;      // the plane-wave attenuation beside vp2
    const char* porosity;  // a value printed before the solve
    const char* velocity;  // a value of the solve
    bool equal;
  };
  auto trace = [](const Case& c) {
    return std::string("  phi_layer1 (water proportion) =   ") + c.porosity +
           "\n vp2 =    4038.0628393579223       m/s atp2 =    " + c.atp2 +
           "\n number of unknowns nodos =         2604\n from deltavol1 Velocity(m/s) FE =    " + c.velocity +
           "\n vs2 =    2684.3078125275279       ats2 =    9.5548856248607432E-005\n";
  };
  const Case golden{"golden", "2.1299457988531909E-005", "0.10000000000000001", "3808.5900269010513", true};
  const Case cases[] = {
      golden,
      {"atp2 in its 14th digit", "2.1299457988532109E-005", "0.10000000000000001", "3808.5900269010513", true},
      {"atp2 changed by 1e-6", "2.1299479287989898E-005", "0.10000000000000001", "3808.5900269010513", false},
      {"atp2 changed by 18 %", "2.5133360426467653E-005", "0.10000000000000001", "3808.5900269010513", false},
      {"porosity changed by 1e-10", "2.1299457988531909E-005", "0.10000000001000001", "3808.5900269010513",
       false},
      {"velocity of the solve in its 12th digit", "2.1299457988531909E-005", "0.10000000000000001",
       "3808.5900269060513", true},
      {"velocity of the solve changed by 1e-7", "2.1299457988531909E-005", "0.10000000000000001",
       "3808.5904077600000", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing_support::output_difference("trace.txt", trace(golden), trace(c), 1e-9).empty(), c.equal)
        << c.what;
  }
  // the shear attenuation after the solve is a plane-wave value as well
  std::string changed = trace(golden);
  changed.replace(changed.find("9.5548856248607432E-005"), 23, "9.5548856348607432E-005");
  EXPECT_NE(testing_support::output_difference("trace.txt", trace(golden), changed, 1e-9), "");
}
