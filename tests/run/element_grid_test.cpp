// The element grid of a run on graded meshes: per cycle the node coordinates
// of the elements its pressure and gradient files index, checked against the
// sample (from 0 to its sides, every cell line a node) and against the field
// files of the same cycle; no such file from any other run, and none left
// behind by an earlier graded run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/run_helpers.hpp"

using namespace testing_support;

namespace {

// Two layers of three rows, contrasting in water proportion: graded toward
// the interface and the sample's edges.
Sample layered() { return two_layer_graded_sample(); }

struct Grid {
  int cycle = 0;
  double frec = 0.0;
  int nx = 0, ny = 0;  // the header's
  std::vector<double> x, y;
};

std::vector<double> numbers_after_label(const std::string& line, const std::string& label) {
  std::istringstream in(line);
  std::string first;
  in >> first;
  EXPECT_EQ(first, label) << line;
  std::vector<double> v;
  for (std::string item; in >> item;) v.push_back(std::stod(item));
  return v;
}

// The blocks of an element-grid file: "# cycle I frec(Hz) F elements nx, ny NX NY", "x ...", "y ...".
std::vector<Grid> grids_of(const std::string& text) {
  std::vector<Grid> grids;
  const std::vector<std::string> lines = lines_of(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    Grid g;
    std::istringstream head(lines[i]);
    std::string hash, cycle, frec_label, elements, nx_label, ny_label;
    head >> hash >> cycle >> g.cycle >> frec_label >> g.frec >> elements >> nx_label >> ny_label >> g.nx >> g.ny;
    EXPECT_EQ(hash + cycle + frec_label + elements + nx_label + ny_label, "#cyclefrec(Hz)elementsnx,ny") << lines[i];
    if (i + 2 >= lines.size()) {
      ADD_FAILURE() << "a block without its node lines";
      break;
    }
    g.x = numbers_after_label(lines[i + 1], "x");
    g.y = numbers_after_label(lines[i + 2], "y");
    grids.push_back(g);
    i += 2;
  }
  return grids;
}

// The grid of each cycle's block of a field file ("j k value", k outer, j
// inner, each block from (1,1)): its largest j and k.
std::vector<std::pair<int, int>> field_blocks(const std::string& text) {
  std::vector<std::pair<int, int>> blocks;
  for (const std::string& l : lines_of(text)) {
    std::istringstream in(l);
    int j = 0, k = 0;
    if (!(in >> j >> k)) continue;
    if (j == 1 && k == 1) blocks.push_back({0, 0});
    blocks.back() = {std::max(blocks.back().first, j), std::max(blocks.back().second, k)};
  }
  return blocks;
}

// From 0 to `side`, increasing, every cell line (a multiple of h) a node.
void expect_nodes_of_sample(const std::vector<double>& nodes, int cells, double h, const char* axis) {
  SCOPED_TRACE(axis);
  const double side = cells * h, eps = 1e-12 * side;
  ASSERT_GE(nodes.size(), static_cast<std::size_t>(cells + 1));
  EXPECT_EQ(nodes.front(), 0.0);
  EXPECT_NEAR(nodes.back(), side, eps);
  for (std::size_t i = 1; i < nodes.size(); ++i) EXPECT_GT(nodes[i], nodes[i - 1]) << "node " << i;
  for (int c = 0; c <= cells; ++c) {
    const bool found =
        std::any_of(nodes.begin(), nodes.end(), [&](double v) { return std::abs(v - c * h) <= eps; });
    EXPECT_TRUE(found) << "cell line " << c << " at " << c * h << " m is not a node";
  }
}

}  // namespace

// Every program with pressure files, one graded mesh and graded --converge
// levels (each cycle on the level it reached): one block per cycle, named
// by its cycle and the frequency of the table's row, with the nodes of the
// elements its pressure and gradient blocks index.
TEST(ElementGrid, GradedRunsWriteTheNodesOfEachCyclesElements) {
  struct Case {
    const char* program;
    std::string args;
    const char* grid_file;
    const char* pressure_file;
    const char* gradient_file;
    const char* table;
    int normal;
  };
  const std::vector<Case> cases = {
      {"comptest", "--sweep --graded", "element_grid_p33", "mod_pressure_p33", "mod_grad_pressure_p33",
       "sweep_p33.dat", 7},
      {"comptest_mass", "--sweep --graded", "element_grid_p33_ice", "mod_pressure_p33_ice",
       "mod_grad_pressure_p33_ice", "sweep_p33.dat", 40},
      {"sheartest", "--sweep --graded", "element_grid_p55_ice", "mod_pressure_p55_ice", "mod_grad_pressure_p55_ice",
       "sweep_p55.dat", 7},
      {"comptest", "--sweep --graded --converge 0.02 --max-level 2", "element_grid_p33", "mod_pressure_p33",
       "mod_grad_pressure_p33", "sweep_p33.dat", 7},
      {"comptest", "--graded", "element_grid_p33", "mod_pressure_p33", "mod_grad_pressure_p33", "sweep_p33.dat", 7},
  };
  const Sample s = layered();
  const double h = s.sample_length / s.ny;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    const RunResult r = run_program(c.program, data_file(s), "", RunSetup{.args = c.args});
    ASSERT_EQ(r.status, c.normal) << r.errors;
    const std::vector<Grid> grids = grids_of(r.file(c.grid_file));
    const std::vector<std::vector<double>> rows = table_rows(r.file(c.table));
    const auto pressure = field_blocks(r.file(c.pressure_file));
    const auto gradient = field_blocks(r.file(c.gradient_file));
    ASSERT_EQ(grids.size(), rows.size()) << "one block per cycle";
    ASSERT_EQ(pressure.size(), rows.size());
    ASSERT_EQ(gradient.size(), rows.size());
    for (std::size_t i = 0; i < grids.size(); ++i) {
      SCOPED_TRACE("cycle " + std::to_string(i + 1));
      const Grid& g = grids[i];
      EXPECT_EQ(g.cycle, static_cast<int>(i + 1));
      EXPECT_EQ(g.frec, rows[i][0]) << "the frequency of the table's row";
      ASSERT_EQ(g.x.size(), static_cast<std::size_t>(g.nx + 1));
      ASSERT_EQ(g.y.size(), static_cast<std::size_t>(g.ny + 1));
      EXPECT_EQ(pressure[i], std::make_pair(g.nx, g.ny)) << "the pressure block indexes these elements";
      EXPECT_EQ(gradient[i], std::make_pair(g.nx - 2, g.ny - 2)) << "and the gradient block their interior";
      expect_nodes_of_sample(g.x, s.nx, h, "x");
      expect_nodes_of_sample(g.y, s.ny, h, "y");
      EXPECT_GT(g.y.size(), static_cast<std::size_t>(s.ny + 1)) << "the rows are graded";
    }
    // the single graded mesh: the one the trace names
    if (c.args.find("converge") == std::string::npos) {
      const std::string label = " graded mesh: elements nx, ny, smallest and largest element, ratio ";
      const std::size_t at = r.trace.find(label);
      ASSERT_NE(at, std::string::npos);
      std::istringstream in(r.trace.substr(at + label.size()));
      int nx = 0, ny = 0;
      in >> nx >> ny;
      for (const Grid& g : grids) EXPECT_EQ(std::make_pair(g.nx, g.ny), std::make_pair(nx, ny));
    }
  }
}

// A run on uniform elements writes no element grid, and removes the one an
// earlier graded run left (it would describe fields that are no longer
// there); a refused run leaves the earlier run's files as they are, that one
// too. stiffness, which writes no pressure files, writes none with --graded.
TEST(ElementGrid, NoneFromUniformRunsAndNoneLeftBehind) {
  struct Case {
    const char* program;
    std::string args;
    int status;
    bool earlier_kept;
  };
  const std::vector<Case> cases = {
      {"comptest", "", 7, false},
      {"comptest", "--sweep --refine 2", 7, false},
      {"comptest", "--sweep --converge 0.05 --max-refine 2", 7, false},
      {"sheartest", "--sweep", 7, false},
      {"comptest_mass", "", 40, false},
      {"comptest", "--refine 0", 2, true},
  };
  const std::map<std::string, std::string> earlier = {{"comptest", "element_grid_p33"},
                                                      {"sheartest", "element_grid_p55_ice"},
                                                      {"comptest_mass", "element_grid_p33_ice"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    const std::string name = earlier.at(c.program);
    const RunResult r = run_program(c.program, data_file(layered()), "",
                                    RunSetup{.args = c.args, .prepare = [&](const fs::path& dir) {
                                               std::ofstream(dir / name) << "# cycle 1 of an earlier run\n";
                                             }});
    ASSERT_EQ(r.status, c.status) << r.errors;
    EXPECT_EQ(r.has(name), c.earlier_kept);
    for (const auto& [program, other] : earlier) {
      if (other != name) {
        EXPECT_FALSE(r.has(other)) << other;
      }
    }
  }
  const RunResult stiffness = run_program("stiffness", data_file(layered()), "", RunSetup{.args = "--graded"});
  ASSERT_EQ(stiffness.status, 7) << stiffness.errors;
  for (const auto& [program, name] : earlier) EXPECT_FALSE(stiffness.has(name)) << name;
}
