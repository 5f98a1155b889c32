// The layered material map: periodic stacking from the bottom, untouched rows
// above the last complete period, and the geometry trace (expected lines
// produced by gfortran list-directed writes of the same values).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "input/material_map.hpp"
#include "helpers/text_lines.hpp"

using testing_support::lines_of;

namespace {

// The map read column by column: one character per row k = 1..ny, the
// same for every column j (checked), '0' for a row never written.
std::string rows_of(const support::CellArray<int>& matnum) {
  std::string rows;
  for (int k = 1; k <= matnum.ny(); ++k) {
    for (int j = 2; j <= matnum.nx(); ++j) EXPECT_EQ(matnum(j, k), matnum(1, k)) << "row " << k;
    rows += static_cast<char>('0' + matnum(1, k));
  }
  return rows;
}

TEST(Makematnum, StacksPeriodsFromTheBottom) {
  struct Case {
    int ny;
    int nl1, nl2;
    std::string rows;       // bottom row first
    std::string nper_line;  // the trace line of the number of periods
  };
  const Case cases[] = {
      // 42 is no multiple of 5: rows 41 and 42 keep what they held
      {42, 3, 2, "111221112211122111221112211122111221112200", "  nper = number of periods            8"},
      {40, 3, 2, "1112211122111221112211122111221112211122", "  nper = number of periods            8"},
      // fewer rows than one period: nothing written
      {4, 3, 2, "0000", "  nper = number of periods            0"},
      {10, 0, 4, "2222222200", "  nper = number of periods            2"},
      {6, 2, 0, "111111", "  nper = number of periods            3"},
      // no layer rows at all: no period instead of a division by zero
      {3, 0, 0, "000", "  nper = number of periods            0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ny=" + std::to_string(c.ny) + " nl=(" + std::to_string(c.nl1) + "," + std::to_string(c.nl2) + ")");
    support::CellArray<int> matnum(3, c.ny, 0);
    support::LayerArray<int> nl{{c.nl1, c.nl2}};
    support::LayerArray<double> layer_size{{-1.0, -1.0}};
    const double h = 1.0 / 50;
    std::ostringstream out;
    input::build_material_map(3, c.ny, nl, layer_size, h, matnum, out);
    EXPECT_EQ(rows_of(matnum), c.rows);
    EXPECT_EQ(layer_size(1), c.nl1 * h);
    EXPECT_EQ(layer_size(2), c.nl2 * h);
    const std::vector<std::string> trace = lines_of(out.str());
    ASSERT_EQ(trace.size(), 17u);
    EXPECT_EQ(trace[7], c.nper_line);
  }
}

// Layer sizes up to the largest int: the period nl(1) + nl(2) is no int, and
// no period fits in the sample. Nothing is written, and the trace shows the
// sizes as read.
TEST(Makematnum, LayerSizesUpToTheLargestInt) {
  struct Case {
    int nl1, nl2, ny;
  };
  const Case cases[] = {{2147483647, 2147483647, 40}, {2147483647, 1, 2147483647}, {1, 2147483647, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE("nl=(" + std::to_string(c.nl1) + "," + std::to_string(c.nl2) + ") ny=" + std::to_string(c.ny));
    support::CellArray<int> matnum(1, 1, 0);  // would be far too small if any row were written
    support::LayerArray<double> layer_size;
    std::ostringstream out;
    input::build_material_map(1, c.ny, support::LayerArray<int>{{c.nl1, c.nl2}}, layer_size, 0.5, matnum, out);
    const std::vector<std::string> trace = lines_of(out.str());
    ASSERT_EQ(trace.size(), 17u);
    EXPECT_EQ(trace[7], "  nper = number of periods            0");
    EXPECT_EQ(layer_size(1), c.nl1 * 0.5);
    EXPECT_EQ(layer_size(2), c.nl2 * 0.5);
    EXPECT_EQ(matnum(1, 1), 0);
  }
}

TEST(Makematnum, TracesTheGeometryOfTheStack) {
  struct Case {
    int ny;
    std::vector<std::string> trace;
  };
  const Case cases[] = {
      {42, {
      " nl(1), nl(2)             3           2",
      "  domain size (m)   0.83999999999999997     ",
      "",
      "  ny = number of subintervals in y-direction           42",
      "",
      "  hy = subinterval size (m)    2.0000000000000000E-002",
      "",
      "  nper = number of periods            8",
      "",
      "  size of layer 1 in subintervals            3",
      "",
      "  size of layer 1 (m)    5.9999999999999998E-002",
      "",
      "  size of layer 2 in subintervals            2",
      "",
      "  size of layer 2 (m)    4.0000000000000001E-002",
      "",
      }},
      {4, {
      " nl(1), nl(2)             3           2",
      "  domain size (m)    8.0000000000000002E-002",
      "",
      "  ny = number of subintervals in y-direction            4",
      "",
      "  hy = subinterval size (m)    2.0000000000000000E-002",
      "",
      "  nper = number of periods            0",
      "",
      "  size of layer 1 in subintervals            3",
      "",
      "  size of layer 1 (m)    5.9999999999999998E-002",
      "",
      "  size of layer 2 in subintervals            2",
      "",
      "  size of layer 2 (m)    4.0000000000000001E-002",
      "",
      }},
  };
  for (const Case& c : cases) {
    support::CellArray<int> matnum(2, c.ny, 0);
    support::LayerArray<double> layer_size;
    std::ostringstream out;
    input::build_material_map(2, c.ny, support::LayerArray<int>{{3, 2}}, layer_size, 0.02, matnum, out);
    EXPECT_EQ(lines_of(out.str()), c.trace) << "ny=" << c.ny;
  }
}

}  // namespace
