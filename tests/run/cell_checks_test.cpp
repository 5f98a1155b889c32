// The checks of the coefficient stages stop the run in cell (1,1) only (the
// specified model); the other cells that fail them are named on the error
// stream, once per check, with how many there are. Stop 12345 says in plain
// words what it means.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "helpers/run_helpers.hpp"

using namespace testing_support;

namespace {

// A permafrost (ice) sample of 4 x 4 cells whose porosity.frac gives cell
// (1,1) the value `first` and the cells listed in `low` (0-based, j fastest)
// 0.03, a water proportion too low for the frame (lambda1 <= 0).
struct Field {
  Sample sample;
  std::string porosity;
};

Field ice_field(double first, const std::vector<int>& low) {
  Field f;
  f.sample.nx = 4;
  f.sample.ny = 4;
  f.sample.model = 1;
  f.sample.key_model = 0;
  for (Layer& l : f.sample.layers) l.phi_a_m = 0.40;
  for (int i = 0; i < 16; ++i) {
    const bool is_low = std::find(low.begin(), low.end(), i) != low.end();
    f.porosity += (i == 0 ? std::to_string(first) : is_low ? "0.03" : "0.25") + std::string("\n");
  }
  return f;
}

}  // namespace

TEST(CellChecks, FailingCellsBesideTheFirstAreNamedAndCounted) {
  // cells 5, 6 and 13 of the field: (2,2), (3,2), (2,4); j outer, k inner
  // meets (2,2) first
  const Field f = ice_field(0.25, {5, 6, 13});
  for (const char* program : {"comptest", "sheartest", "stiffness"}) {
    SCOPED_TRACE(program);
    const RunResult r = run_program(program, data_file(f.sample), f.porosity);
    EXPECT_EQ(r.status, 7) << r.errors;
    EXPECT_NE(r.errors.find(std::string(program) + ": warning: 3 of 16 cells have lambda1 <= 0 (the frame of solid "
                                                   "1), the first cell (2,2) with -"),
              std::string::npos)
        << r.errors;
    EXPECT_EQ(r.errors.find("lambda3 <= 0"), std::string::npos) << r.errors;
    // the trace keeps its line for each of them
    std::size_t lines = 0;
    for (const std::string& l : lines_of(r.trace))
      if (l.rfind("  neg. lambda1 j,k", 0) == 0) ++lines;
    EXPECT_EQ(lines, 3u);
  }
  // a sample whose cells all pass: no such warning
  const RunResult fine = run_program("comptest", data_file(ice_field(0.25, {}).sample), ice_field(0.25, {}).porosity);
  EXPECT_EQ(fine.status, 7) << fine.errors;
  EXPECT_EQ(fine.errors.find("cells have"), std::string::npos) << fine.errors;
}

TEST(CellChecks, StopOfTheFirstCellIsExplained) {
  const Field f = ice_field(0.03, {});
  const RunResult r = run_program("comptest", data_file(f.sample), f.porosity);
  EXPECT_EQ(r.status, 12345 % 256) << r.errors;
  EXPECT_NE(r.errors.find("comptest: cell (1,1) has lambda1 = -"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find(" <= 0 (stop 12345)"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("the water proportion is too low for the model's frame"), std::string::npos);
  EXPECT_NE(r.errors.find("implied decimals"), std::string::npos);
  EXPECT_NE(r.errors.find("STOP 12345"), std::string::npos);
  EXPECT_EQ(r.errors.find("cells have"), std::string::npos) << "the run stopped before the count";
}
