// scripts/plot.sh on graded meshes, read from the pixels: with the element
// grid of a run, each element of the maps is drawn at its true size and
// place (a narrow column as narrow as it is, in metres), the gradient lines
// on the elements they belong to; element grids that are malformed or not of
// the run are refused with the file and the line; a real graded --converge
// sweep is drawn cycle by cycle.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/plot_pictures.hpp"

using namespace testing_support;
using namespace plot_testing;

namespace {

const Rgb kHigh = {0xFD, 0xE7, 0x25};  // the top of the palette: the distinct element

// An element grid as the programs write it: the header, then the nodes.
std::string grid_block(int cycle, const char* frec, const std::vector<double>& x, const std::vector<double>& y) {
  std::ostringstream o;
  o.precision(17);
  o << "# cycle " << cycle << " frec(Hz) " << frec << " elements nx, ny " << x.size() - 1 << " " << y.size() - 1
    << "\n x";
  for (double v : x) o << "  " << v;
  o << "\n y";
  for (double v : y) o << "  " << v;
  o << "\n";
  return o.str();
}

std::string one_row_table(const char* frec) {
  return std::string("# comptest, data file: graded.dat\n# frec(Hz) ...\n") + frec + " 1 2 3 3500 20 7\n";
}

}  // namespace

// One distinct element among elements of very different sizes: its box on
// the picture spans its nodes, scaled as the frame spans the sample (within
// two pixels at each edge). A narrow column of 0.5 mm and of 2 mm, a narrow
// row, and a gradient line "j-1 k-1" on element (j, k) inside grey border
// elements.
TEST(PlotGraded, EachElementAtItsTrueSizeAndPlace) {
  struct Case {
    std::string name;
    std::vector<double> x, y;
    Cell high;       // the distinct element
    bool gradient;   // the distinct value is in the gradient file
  };
  const std::vector<Case> cases = {
      {"narrow column", {0, 0.01, 0.0195, 0.02, 0.03, 0.04}, {0, 0.01, 0.02, 0.03}, {3, 2}, false},
      {"wider column", {0, 0.01, 0.018, 0.02, 0.03, 0.04}, {0, 0.01, 0.02, 0.03}, {3, 2}, false},
      {"narrow row", {0, 0.01, 0.02, 0.03, 0.04}, {0, 0.01, 0.0196, 0.0204, 0.03}, {2, 3}, false},
      {"gradient beside thin border elements",
       {0, 0.0005, 0.01, 0.0195, 0.02, 0.03, 0.0395, 0.04},
       {0, 0.0005, 0.01, 0.02, 0.0295, 0.03},
       {4, 2},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int nx = static_cast<int>(c.x.size()) - 1, ny = static_cast<int>(c.y.size()) - 1;
    const double width = c.x.back(), height = c.y.back();
    Fixture fx({{"sweep_p33.dat", one_row_table("10")},
                {"element_grid_p33", grid_block(1, "10.000000000000000", c.x, c.y)},
                {"mod_pressure_p33", field(nx, ny, c.gradient ? Cell{0, 0} : c.high)},
                {"mod_grad_pressure_p33",
                 field(nx - 2, ny - 2, c.gradient ? Cell{c.high.j - 1, c.high.k - 1} : Cell{0, 0})}});
    const PlotRun r = run_plot(fx.dir, "");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string picture = c.gradient ? "pressure_gradient_map.png" : "pressure_map.png";
    const Image img = read_png(fx.dir / picture);
    ASSERT_EQ(img.width, kMapWidth);
    // the frame: every element coloured, or the grey border elements around the interior
    const Box frame = c.gradient ? largest_region(img, light_grey) : largest_region(img, coloured);
    EXPECT_NEAR(frame.width() / width, frame.height() / height, 0.02 * frame.width() / width)
        << "metres are not drawn alike along x and y";
    const Box drawn = largest_region(img, [](const Rgb& p) { return distance(p, kHigh) <= 60; });
    auto px = [&](double x) { return frame.x0 + x / width * frame.width(); };
    auto py = [&](double y) { return frame.y1 + 1 - y / height * frame.height(); };  // rows counted from the top
    const std::size_t j = static_cast<std::size_t>(c.high.j), k = static_cast<std::size_t>(c.high.k);
    EXPECT_NEAR(drawn.x0, px(c.x[j - 1]), 2.0);
    EXPECT_NEAR(drawn.x1 + 1, px(c.x[j]), 2.0);
    EXPECT_NEAR(drawn.y1 + 1, py(c.y[k - 1]), 2.0);
    EXPECT_NEAR(drawn.y0, py(c.y[k]), 2.0);
    EXPECT_NE(r.out.find("graded mesh of " + std::to_string(nx) + " x " + std::to_string(ny) + " elements from "),
              std::string::npos)
        << r.out;
  }
}

// An element grid that is not of the form, or not of the run whose fields
// stand beside it, ends the script with status 4 and a message naming the
// file and the line.
TEST(PlotGraded, RefusesAGridNotOfTheRun) {
  const std::vector<double> x = {0, 0.01, 0.0195, 0.02}, y = {0, 0.01, 0.02};
  const std::string good = grid_block(1, "10.000000000000000", x, y);
  struct Case {
    std::string name, grid, message;
  };
  const std::vector<Case> cases = {
      {"nodes not increasing", grid_block(1, "10", {0, 0.01, 0.009, 0.02}, y), "element_grid_p33, line 2: node x"},
      {"a node missing", "# cycle 1 frec(Hz) 10 elements nx, ny 3 2\n x 0 0.01 0.02\n y 0 0.01 0.02\n",
       "element_grid_p33, line 2: 2 node coordinates x"},
      {"not a number", "# cycle 1 frec(Hz) 10 elements nx, ny 3 2\n x 0 0.01 0.0195 0.02\n y 0 abc 0.02\n",
       "element_grid_p33, line 3: node coordinate y \"abc\""},
      {"another grid", grid_block(1, "10", {0, 0.01, 0.02}, y), "element_grid_p33, line 1: cycle 1 has 2 x 2 elements"},
      {"another frequency", grid_block(1, "20.000000000000000", x, y),
       "element_grid_p33, line 1: cycle 1 at 20 Hz, but row 1 of sweep_p33.dat is at 10 Hz"},
      {"no whole cycle", "# cycle 1 frec(Hz) 10 elements nx, ny 3 2\n x 0 0.01 0.0195 0.02\n",
       "element_grid_p33 holds no whole cycle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx({{"sweep_p33.dat", one_row_table("10")},
                {"element_grid_p33", c.grid},
                {"mod_pressure_p33", field(3, 2, {2, 1})}});
    const PlotRun r = run_plot(fx.dir, "");
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(fx.pictures().empty());
  }
  Fixture fx({{"sweep_p33.dat", one_row_table("10")},
              {"element_grid_p33", good},
              {"mod_pressure_p33", field(3, 2, {2, 1})}});
  const PlotRun r = run_plot(fx.dir, "");
  EXPECT_EQ(r.status, 0) << r.err;
}

// A real graded --converge sweep of comptest: each cycle's maps drawn on
// the mesh its block of the element grid gives (the cycles end on different
// levels: grids of different shapes), titled with it, and the curves
// labelled with the grading level.
TEST(PlotGraded, RealGradedConvergeSweepIsDrawn) {
  const Sample s = two_layer_graded_sample();
  Fixture fx({{"data.dat", data_file(s)}});
  const std::string cmd = "cd '" + fx.dir.string() + "' && " + launcher() + "'" + ROCKFEM_BIN_DIR +
                          "/comptest' --sweep --graded --converge 0.001 --max-level 2"
                          " < data.dat > trace.txt 2> errors.txt";
  const int raw = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 7) << raw;
  const PlotRun r = run_plot(fx.dir, "");
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream grids(fx.dir / "element_grid_p33");
  int cycles = 0;
  for (std::string line; std::getline(grids, line);) {
    if (line.rfind("# cycle", 0) != 0) continue;
    ++cycles;
    std::istringstream head(line.substr(line.find("ny") + 2));
    int nx = 0, ny = 0;
    head >> nx >> ny;
    const std::string title = "cycle " + std::to_string(cycles) + " of 3 (4 x 6 cells, graded mesh of " +
                              std::to_string(nx) + " x " + std::to_string(ny) + " elements from ";
    EXPECT_NE(r.out.find(title), std::string::npos) << title << " in\n" << r.out;
    EXPECT_TRUE(fx.has("pressure_map_cycle" + std::to_string(cycles) + ".png"));
  }
  EXPECT_EQ(cycles, 3);
  EXPECT_NE(r.out.find("graded meshes, --converge: level = "), std::string::npos) << r.out;
}
