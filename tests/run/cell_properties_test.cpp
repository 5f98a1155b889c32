// --cell-properties FILE: values of the layer record cell by cell. A file
// that gives every cell its layer's values changes nothing; a three-layer
// stack is the same sample as its cells' values given in a file; each
// malformed file is refused naming its line and column.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "helpers/run_helpers.hpp"

using namespace testing_support;

namespace {

Sample three_rows_of_layers(std::vector<Layer> layers) {
  return ice_layer_stack(std::move(layers), 10);
}

std::string number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// The values of `l` for every cell of rows [k0, k1].
std::string rows_of(const Layer& l, int nx, int k0, int k1) {
  std::string t;
  for (int k = k0; k <= k1; ++k)
    for (int j = 1; j <= nx; ++j)
      t += std::to_string(j) + " " + std::to_string(k) + " " + number(l.phi_layer_m) + " " + number(l.capa_1_0) +
           " " + number(l.eta) + "\n";
  return t;
}

const char* const kResults[] = {"sweep_p33.dat", "vp_eq.phi", "1000_over_q_eq.phi", "mod_pressure_p33",
                                "mod_grad_pressure_p33"};

RunSetup with_file(const std::string& text, const std::string& args) {
  return {.args = args + " --cell-properties props.txt",
          .prepare = [text](const fs::path& dir) { std::ofstream(dir / "props.txt") << text; }};
}

}  // namespace

TEST(CellProperties, AStackIsTheSameSampleGivenCellByCell) {
  Layer a, b, c;
  a.nl = 4;
  b.nl = 3;
  c.nl = 3;
  b.phi_layer_m = 0.15;
  b.capa_1_0 = 1e-10;
  c.phi_layer_m = 0.30;
  c.eta = 2e-3;
  const Sample stack = three_rows_of_layers({a, b, c});
  const RunResult stacked = run_program("comptest", data_file(stack), "", {.args = "--sweep --layer-stack"});
  ASSERT_EQ(stacked.status, 7) << stacked.errors;
  // the specified model of layers (a, a), every cell given its value in the stack
  const Sample plain = three_rows_of_layers({a, a});
  const std::string table = "# j k phi_layer_m capa_1_0 eta\n" + rows_of(a, 3, 1, 4) + rows_of(b, 3, 5, 7) +
                            rows_of(c, 3, 8, 10);
  const RunResult given = run_program("comptest", data_file(plain), "", with_file(table, "--sweep"));
  ASSERT_EQ(given.status, 7) << given.errors;
  for (const char* f : kResults) EXPECT_EQ(stacked.file(f), given.file(f)) << f;
  // a file giving every cell the values it has anyway changes nothing
  const RunResult none = run_program("comptest", data_file(plain), "", {.args = "--sweep"});
  std::string same = "j k eta\n";
  for (int k = 1; k <= 10; ++k)
    for (int j = 1; j <= 3; ++j) same += std::to_string(j) + " " + std::to_string(k) + " " + number(a.eta) + "\n";
  const RunResult unchanged = run_program("comptest", data_file(plain), "", with_file(same, "--sweep"));
  ASSERT_EQ(unchanged.status, 7) << unchanged.errors;
  for (const char* f : kResults) EXPECT_EQ(none.file(f), unchanged.file(f)) << f;
}

TEST(CellProperties, RefusalsNameTheLineAndColumn) {
  const std::string data = data_file(three_rows_of_layers({Layer{}, Layer{}}));
  struct Refusal {
    const char* what;
    std::string text;
    std::string message;
  };
  const Refusal cases[] = {
      {"unknown name", "j k permeability\n1 1 1e-12\n", "props.txt, line 1: column 3: \"permeability\" is not j, k"},
      {"no k", "# j phi_layer_m\n1 0.2\n", "props.txt, line 1: the header must name the columns j and k"},
      {"a name twice", "j k eta eta\n1 1 1e-3 1e-3\n", "line 1: column 4: eta named twice"},
      {"outside the grid", "j k eta\n4 1 1e-3\n", "props.txt, line 2: cell (4,1) is not a cell of the 3 x 10 grid"},
      {"a cell twice", "j k eta\n1 1 1e-3\n\n1 1 2e-3\n", "props.txt, line 4: cell (1,1) given twice"},
      {"short row", "j k eta akf\n1 1 1e-3\n", "props.txt, line 2: 3 values where the header names 4"},
      {"not a number", "j k eta\n1 1 abc\n", "props.txt, line 2: column 3: \"abc\" is not a number"},
      {"out of range", "j k akf\n2 3 -1\n",
       "props.txt, line 2: column 3: akf = -1 refused: the fluid bulk modulus must be positive"},
      {"no header", "\n\n", "props.txt: holds no header"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = run_program("comptest", data, "", with_file(c.text, ""));
    EXPECT_EQ(r.status, 2) << r.errors;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    EXPECT_FALSE(r.has("vp_eq.phi")) << "refused before any result file";
  }
  const RunResult missing = run_program("comptest", data, "", {.args = "--cell-properties nosuch.txt"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.errors.find("nosuch.txt: cannot open for reading"), std::string::npos) << missing.errors;
}
