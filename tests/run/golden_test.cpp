// Golden regression of the three programs on the shipped examples: every
// result file and the whole trace compared with the outputs kept under
// tests/golden (regenerate them with scripts/update_golden.sh only when a
// change of the results is intended).
//
// Text and integers must match exactly. A real may differ by the rounding of
// the sparse solver on another machine: kBetweenSolves of its own size, or of
// the largest value of its column (result files) or line (trace) for values
// that are small beside their neighbours, what that error of a modulus gives
// its 1000/Q, Q and lone imaginary part (output_compare.hpp), plus one unit
// of its last printed digit (a five-digit field may round the other way).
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
#include "helpers/run_helpers.hpp"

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
        const std::string diff = output_difference(name, want, got, kBetweenSolves);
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
    EXPECT_EQ(output_difference("trace.txt", golden, c.produced, kBetweenSolves).empty(), c.equal) << c.produced;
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
    EXPECT_EQ(testing_support::output_difference("trace.txt", trace(golden), trace(c), kBetweenSolves).empty(), c.equal)
        << c.what;
  }
  // the shear attenuation after the solve is a plane-wave value as well
  std::string changed = trace(golden);
  changed.replace(changed.find("9.5548856248607432E-005"), 23, "9.5548856348607432E-005");
  EXPECT_NE(testing_support::output_difference("trace.txt", trace(golden), changed, kBetweenSolves), "");
}

// What a modulus's rounding gives its readings. The pairs below are the
// 10 kHz block of a 4 x 4 sample solved twice, in double precision and with
// single-precision factors refined to a backward error of 1e-14 (Q about
// 2000: the modulus moved by 2e-12 of its size, 1000/Q and Im by 1e-9 of
// theirs); each must still see a real fault: a 1000/Q, Q or imaginary part
// off by a part in 1e5, a factor two, a column of another reading.
TEST(Golden, ComparisonAllowsAModulusRoundingInItsReadingsAndNoMore) {
  const auto block = [](const char* vel, const char* q_inv, const char* q, const char* re, const char* im) {
    return std::string(" number of unknowns nodos =          140\n from deltavol1 Velocity(m/s) FE =    ") + vel +
           "\n from deltavol1 1000/Q FE        =    " + q_inv + "\n from deltavol1  Q FE            =    " + q +
           "\n from deltavol1 Re(p33) FE mstar      =    " + re + "\n from deltavol1 Im(p33) FE mstar      =    " +
           im + "\n";
  };
  const char* const vel = "3276.7430840771481";
  const char* const q_inv = "0.49175373829890712";
  const char* const q = "2033.5381759561958";
  const char* const re = "23911395410.637367";
  const char* const im = "11758518.081124255";
  const std::string golden = block(vel, q_inv, q, re, im);
  // the results table of the same block (sweep_p33.dat's columns)
  const auto table = [](const char* q_inv_value, const char* im_value, const char* check) {
    return std::string("# frec(Hz) Re_p33_deltavol1(Pa) Im_p33_deltavol1(Pa) 1000/Q_deltavol1 reciprocity\n") +
           " 10000 23911395410.637367 " + im_value + " " + q_inv_value + " " + check + "\n";
  };
  const std::string golden_table = table(q_inv, im, "1.4699868580542456e-16");
  struct Case {
    const char* what;
    std::string trace, table;
    bool equal;
  };
  const Case cases[] = {
      {"the other solve", block("3276.7430840744350", "0.49175373885045193", "2033.5381736754048",
                                "23911395410.597767", "11758518.094292989"),
       table("0.49175373885045193", "11758518.094292989", "8.8078651156968372e-18"), true},
      {"1000/Q off by 1e-5", block(vel, "0.49175865583628", q, re, im), golden_table, false},
      {"1000/Q doubled", block(vel, "0.98350747659781424", q, re, im), golden_table, false},
      {"Q off by 1e-5", block(vel, q_inv, "2033.5585113379554", re, im), golden_table, false},
      {"Im off by 1e-5", block(vel, q_inv, q, re, "11758635.665306"), golden_table, false},
      {"Q where 1000/Q is", block(vel, q, q_inv, re, im), golden_table, false},
      {"table: 1000/Q off by 1e-5", golden, table("0.49175865583628", im, "1.4699868580542456e-16"), false},
      {"table: Im off by 1e-5", golden, table(q_inv, "11758635.665306", "1.4699868580542456e-16"), false},
      {"table: a check of 1e-6", golden, table(q_inv, im, "1.0e-6"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(output_difference("trace.txt", golden, c.trace, kBetweenSolves).empty(), c.equal || c.trace == golden);
    EXPECT_EQ(output_difference("sweep_p33.dat", golden_table, c.table, kBetweenSolves).empty(),
              c.equal || c.table == golden_table);
  }
  // the bound the trace case needs: what 1e-9 of the modulus gives 1000/Q at Q = 2000
  EXPECT_GT(std::fabs(0.49175373885045193 - 0.49175373829890712), 1e-9 * 0.49175373829890712);
}
