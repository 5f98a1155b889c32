// scripts/plot.sh: the pictures of a result directory. Hand-made result files
// with one distinct cell show where each map puts a cell, which file lines and
// columns it reads and that its colour range follows the data; sweep tables
// whose unused columns hold nan show which columns the curves read; runs of
// the three programs show the pictures of real result directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "helpers/plot_pictures.hpp"

using namespace testing_support;
using namespace plot_testing;

// Each map puts the distinct cell of its file at the right place: cells of the
// pressure file at (j, k), gradient lines "j-1 k-1" at (j, k) inside a grey
// border, porosity.frac line n at cell n of the bottom-first rows, read in
// columns 1-12 with four implied decimals when the value has no decimal point.
TEST(PlotMaps, EachMapShowsItsDistinctCellWhereTheFileSaysWithSquareCells) {
  std::string porosity;  // 4 x 3 sample: cell (2,3) is line 10
  for (int n = 1; n <= 12; ++n)
    porosity += n == 10 ? "  3.5000E-01   trailing text\n" : n == 1 ? "        2000\n" : "  2.0000E-01\n";
  porosity += "  9.0000E-01\n";  // past nx*ny: not part of the sample

  struct Case {
    std::string name;
    std::map<std::string, std::string> files;
    std::string picture;
    int nx, ny;
    Cell high;
    bool grey_border;
  };
  const std::vector<Case> cases = {
      {"square sample", {{"mod_pressure_p33", field(5, 5, {4, 2})}}, "pressure_map.png", 5, 5, {4, 2}, false},
      {"wider than tall, corner cell",
       {{"mod_pressure_p33_ice", field(6, 4, {1, 4})}}, "pressure_map.png", 6, 4, {1, 4}, false},
      {"single column", {{"mod_pressure_p55_ice", field(1, 4, {1, 3})}}, "pressure_map.png", 1, 4, {1, 3}, false},
      {"gradient of interior cells",
       {{"mod_pressure_p33", field(5, 4, {0, 0})}, {"mod_grad_pressure_p33", field(3, 2, {3, 1})}},
       "pressure_gradient_map.png", 5, 4, {4, 2}, true},
      {"porosity field",
       {{"mod_pressure_p33", field(4, 3, {0, 0})}, {"porosity.frac", porosity}},
       "porosity_map.png", 4, 3, {2, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx(c.files);
    const PlotRun r = run_plot(fx.dir, "--length 0.1 .");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fx.has(c.picture)) << r.out << r.err;
    EXPECT_NE(r.out.find(c.picture), std::string::npos) << "pictures are listed on standard output";
    expect_one_distinct_cell(fx.dir / c.picture, c.nx, c.ny, c.high, c.grey_border);
  }
}

// A sweep: one map per cycle from consecutive blocks of the pressure and
// gradient files, titled with the frequency of the table's row; the curves read
// the velocity and 1000/Q columns of each block (every other column holds nan,
// so a curve reading a wrong column would have no point and be reported).
TEST(PlotSweep, MapsPerCycleAndCurvesFromTheTableColumns) {
  const std::vector<std::string> freqs = {"10.000000000000000", "1000.0000000000000", "100000.00000000000"};
  struct Case {
    std::string program, pressure, gradient, table;
    std::vector<int> used_columns;  // besides the frequency
    int ncols;
  };
  const std::vector<Case> cases = {
      {"comptest", "mod_pressure_p33", "mod_grad_pressure_p33", "sweep_p33.dat", {5, 6, 10, 11, 15, 16}, 17},
      {"sheartest", "mod_pressure_p55_ice", "mod_grad_pressure_p55_ice", "sweep_p55.dat", {5, 6}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    std::string table = "# frec(Hz) omega(rad/s) ... hand-made\n", pressure, gradient;
    for (int row = 0; row < 3; ++row) {
      table += freqs[row];
      for (int col = 2; col <= c.ncols; ++col) {
        const bool used = std::find(c.used_columns.begin(), c.used_columns.end(), col) != c.used_columns.end();
        table += used ? " " + std::to_string(3000 + 100 * row + col) : col % 2 ? " inf" : " nan";
      }
      table += "\n";
      pressure += field(4, 4, {row + 1, row + 1});                // cycle i: cell (i,i)
      gradient += field(2, 2, {row == 1 ? 2 : 1, row == 2 ? 2 : 1});  // interior cell (2,2), (3,2), (2,3)
    }
    Fixture fx({{c.pressure, pressure}, {c.gradient, gradient}, {c.table, table}});
    const PlotRun r = run_plot(fx.dir, "--length 0.04 .");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "every curve and map should have its data";
    const std::vector<std::string> expected = {
        "attenuation.png",           "pressure_gradient_map_cycle1.png", "pressure_gradient_map_cycle2.png",
        "pressure_gradient_map_cycle3.png", "pressure_map_cycle1.png",   "pressure_map_cycle2.png",
        "pressure_map_cycle3.png",   "velocity_dispersion.png"};
    EXPECT_EQ(fx.pictures(), expected);
    const Cell gradient_high[] = {{2, 2}, {3, 2}, {2, 3}};
    for (int i = 1; i <= 3; ++i) {
      const std::string n = std::to_string(i);
      expect_one_distinct_cell(fx.dir / ("pressure_map_cycle" + n + ".png"), 4, 4, {i, i}, false);
      expect_one_distinct_cell(fx.dir / ("pressure_gradient_map_cycle" + n + ".png"), 4, 4, gradient_high[i - 1],
                               true);
    }
    // The listing gives each cycle's title with the frequency of its row.
    for (const auto& [picture, text] : {std::pair{"pressure_map_cycle1.png", "at 10 Hz, cycle 1 of 3"},
                                        {"pressure_map_cycle2.png", "at 1000 Hz, cycle 2 of 3"},
                                        {"pressure_gradient_map_cycle3.png", "at 100000 Hz, cycle 3 of 3"}}) {
      bool found = false;
      for (const std::string& l : lines_of(r.out))
        found = found || (l.find(picture) != std::string::npos && l.find(text) != std::string::npos);
      EXPECT_TRUE(found) << picture << " / " << text << " in\n" << r.out;
    }
    for (const char* curve : {"velocity_dispersion.png", "attenuation.png"}) {
      const Image img = read_png(fx.dir / curve);
      EXPECT_EQ(img.width, kCurveWidth) << curve;
      EXPECT_EQ(img.height, kCurveHeight) << curve;
      EXPECT_FALSE(one_colour(img)) << curve;
    }

    // --cycle draws the maps of that cycle only.
    for (const std::string& p : fx.pictures()) fs::remove(fx.dir / p);
    const PlotRun one = run_plot(fx.dir, "--length 0.04 --cycle 2 .");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(fx.pictures(), (std::vector<std::string>{"attenuation.png", "pressure_gradient_map_cycle2.png",
                                                       "pressure_map_cycle2.png", "velocity_dispersion.png"}));
    expect_one_distinct_cell(fx.dir / "pressure_map_cycle2.png", 4, 4, {2, 2}, false);
  }
}

// A sweep table whose velocity column of one block holds no number: that
// curve is left out and reported, the others are drawn.
TEST(PlotSweep, ReportsABlockWithoutValues) {
  std::string table = "# header\n";
  for (const char* f : {"1", "10", "100"}) {
    table += f;
    for (int col = 2; col <= 17; ++col) table += col == 10 ? " nan" : " 3000";
    table += "\n";
  }
  Fixture fx({{"sweep_p33.dat", table}});
  const PlotRun r = run_plot(fx.dir, "--all-measures .");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("column 10 (deltavol3"), std::string::npos) << r.err;
  EXPECT_EQ(fx.pictures(), (std::vector<std::string>{"attenuation.png", "velocity_dispersion.png"}));
}


// With --shared-scale the maps of a sweep share one colour range: a cell of
// 100 in cycle 1 is far below the top colour that the 1000 of cycle 2 takes
// (by default each map spans its own values, both highs the top colour;
// --log-colour lifts the 100 to two thirds of the range). Titles name the data file and the
// frequency; the colour-bar label of large values stays inside the picture.
// The default curves hold the main measure only, --all-measures every block
// on its own axes.
TEST(PlotSweep, SharedColourRangeMainMeasureAndTitles) {
  std::string table = "# comptest, data file: samples/sample_7.dat\n# frec(Hz) ... hand-made\n";
  for (const char* f : {"10", "1000"}) {
    table += f;
    for (int col = 2; col <= 17; ++col) table += " " + std::to_string(3000 + 7 * col + (f[1] == '0' ? 50 : 0));
    table += "\n";
  }
  const std::string pressure = field(4, 4, {1, 1}, "100.0") + field(4, 4, {2, 2}, "1000.0");
  const std::string gradient = field(2, 2, {1, 1}, "1.2345e+06") + field(2, 2, {2, 2}, "2.5e+07");
  Fixture fx({{"mod_pressure_p33", pressure}, {"mod_grad_pressure_p33", gradient}, {"sweep_p33.dat", table}});
  auto high_and_low = [&](const std::string& picture, Cell high) {
    const Image img = read_png(fx.dir / picture);
    const Box frame = largest_region(img, coloured);
    const double cw = frame.width() / 4.0, ch = frame.height() / 4.0;
    auto centre = [&](Cell c) {
      return img.at(frame.x0 + static_cast<int>((c.j - 0.5) * cw), frame.y1 - static_cast<int>((c.k - 0.5) * ch));
    };
    return std::pair{centre(high), centre({4, 4})};
  };
  const Rgb top = {0xFD, 0xE7, 0x25};  // viridis yellow
  int linear_distance = 0;
  {
    const PlotRun r = run_plot(fx.dir, "--shared-scale --length 0.04 .");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto [high1, low1] = high_and_low("pressure_map_cycle1.png", {1, 1});
    const auto [high2, low2] = high_and_low("pressure_map_cycle2.png", {2, 2});
    EXPECT_EQ(low1, low2) << "the 1.0 cells of both cycles take one colour";
    EXPECT_LE(distance(high2, top), 30);
    EXPECT_GT(distance(high1, top), 200) << "cycle 1 drawn on its own range";
    linear_distance = distance(high1, low1);
    EXPECT_LT(linear_distance, 150) << "100 of 1..1000 lies near the bottom of a linear range";
    for (const std::string& p : fx.pictures()) EXPECT_TRUE(clear_right_edge(read_png(fx.dir / p))) << p;
    EXPECT_NE(r.out.find("pressure_map_cycle2.png              comptest, sample_7.dat: fluid pressure |p| at 1000 Hz, "
                         "cycle 2 of 2"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("attenuation.png                      comptest, sample_7.dat: 1000/Q of p33 (deltavol1) "
                         "against frequency, 10 to 1000 Hz"),
              std::string::npos)
        << r.out;
    const Image curve = read_png(fx.dir / "attenuation.png");
    EXPECT_EQ(curve.height, kCurveHeight);
    EXPECT_TRUE(holds_colour(curve, kMainColour));
    EXPECT_FALSE(holds_colour(curve, kSolid3Colour)) << "the default curves show the main measure only";
    EXPECT_FALSE(holds_colour(curve, kWeightedColour));
  }
  {
    const PlotRun r = run_plot(fx.dir, "--all-measures .");  // each map its own range
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LE(distance(high_and_low("pressure_map_cycle1.png", {1, 1}).first, top), 30);
    EXPECT_LE(distance(high_and_low("pressure_map_cycle2.png", {2, 2}).first, top), 30);
    for (const char* picture : {"attenuation.png", "velocity_dispersion.png"}) {
      const Image curve = read_png(fx.dir / picture);
      EXPECT_EQ(curve.height, 1390) << "three panels of their own";
      for (const Rgb& c : {kMainColour, kSolid3Colour, kWeightedColour}) EXPECT_TRUE(holds_colour(curve, c)) << picture;
    }
  }
  {
    const PlotRun r = run_plot(fx.dir, "--shared-scale --log-colour .");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto [high1, low1] = high_and_low("pressure_map_cycle1.png", {1, 1});
    EXPECT_GT(distance(high1, low1), linear_distance + 100) << "100 lies two thirds up a logarithmic range 1..1000";
    EXPECT_GT(distance(high1, top), 100);
  }
}

// The cell side comes from --length (sample side / ny), else from the trace,
// else the axes count cells and the error stream says so.
TEST(PlotMaps, CellSideFromLengthOrTrace) {
  const std::string trace = " cycle=           1\n  hy = subinterval size (m)    2.5000000000000001E-002\n"
                            " frec(Hz), omega    100.00000000000000        628.31853071795865     \n";
  struct Case {
    std::string name, args;
    bool with_trace;
    std::string out, err;
    std::string extra_trace = "";
  };
  // a --refine 2 run: its files hold the elements, of half the cell side
  const std::string refined = " refined grid: elements per cell side, nx, ny, element size h            2"
                              "           5           4   1.2500000000000001E-002\n";
  const std::vector<Case> cases = {
      {"length over ny", "--length 0.2", false, "5 x 4 cells, cell side 0.05 m (from --length 0.2 m)", ""},
      {"length beats trace", "--length=0.2", true, "cell side 0.05 m (from --length 0.2 m)", ""},
      {"trace", "", true, "cell side 0.025 m (from trace.txt)", ""},
      {"neither", "", false, "5 x 4 cells, 1 cycle", "map axes count cells"},
      {"refined grid", "", true, "5 x 4 cells, cell side 0.0125 m (from trace.txt)", "", refined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx({{"mod_pressure_p33", field(5, 4, {2, 2})}});
    if (c.with_trace) std::ofstream(fx.dir / "trace.txt") << trace << c.extra_trace;
    const PlotRun r = run_plot(fx.dir, c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    if (c.err.empty()) {
      EXPECT_EQ(r.err.find("count cells"), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    if (c.with_trace) {
      EXPECT_NE(r.out.find("|p| at 100 Hz"), std::string::npos) << r.out;
    }
    expect_one_distinct_cell(fx.dir / "pressure_map.png", 5, 4, {2, 2}, false);
  }
}

// Nothing to draw, no gnuplot, bad options: a message and the documented status,
// and no picture.
TEST(PlotErrors, MessageAndStatus) {
  const std::string cycles2 = field(3, 3, {1, 1}) + field(3, 3, {2, 2});
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;
    std::string args, env;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty directory", {}, ".", "", 1, "no result files"},
      {"only unrelated files", {{"notes.txt", "x\n"}, {"matnum_p33", "1\n"}}, ".", "", 1, "no result files"},
      {"missing directory", {}, "no_such_dir", "", 1, "no_such_dir: no such directory"},
      {"velocity files only", {{"vs_eq.dat", "0.1 2000\n"}}, ".", "", 1, "nothing to draw"},
      {"gnuplot missing", {{"mod_pressure_p33", cycles2}}, ".", "GNUPLOT=/nonexistent/gnuplot", 3, "gnuplot"},
      {"cycle out of range", {{"mod_pressure_p33", cycles2}}, "--cycle 3 .", "", 2, "2 cycle(s)"},
      {"cycle not a number", {{"mod_pressure_p33", cycles2}}, "--cycle two .", "", 2, "--cycle"},
      {"length not positive", {{"mod_pressure_p33", cycles2}}, "--length -1 .", "", 2, "--length"},
      {"unknown option", {{"mod_pressure_p33", cycles2}}, "--colour .", "", 2, "unknown option --colour"},
      {"two programs", {{"mod_pressure_p33", cycles2}, {"mod_pressure_p55_ice", cycles2}}, ".", "", 2,
       "--program"},
      {"truncated first block", {{"mod_pressure_p33", "1 1 0.5\n2 1 0.5\n1 2 0.5\n"}}, ".", "", 4,
       "first block has 3 lines"},
      {"fractional cell index", {{"mod_pressure_p33", "1 1 0.5\n2 1 0.5\n1.5 2 0.5\n2 2 0.5\n"}}, ".", "", 4,
       "mod_pressure_p33, line 3: malformed cell index"},
      {"cell index not a number", {{"mod_pressure_p55_ice", "1 1 0.5\nx 1 0.5\n"}}, ".", "", 4,
       "mod_pressure_p55_ice, line 2: malformed cell index"},
      {"cell index 0", {{"mod_pressure_p33", "1 1 0.5\n0 1 0.5\n"}}, ".", "", 4,
       "mod_pressure_p33, line 2: malformed cell index"},
      {"garbage line", {{"mod_pressure_p33", "1 1 0.5\n2 1 0.5\n#####\n"}}, ".", "", 4,
       "mod_pressure_p33, line 3: garbage line"},
      {"cycles on grids of different shapes",
       {{"mod_pressure_p33", field(2, 2, {1, 1}) + field(4, 2, {1, 1}) + field(2, 2, {1, 1})}}, ".", "", 4,
       "mod_pressure_p33, line 5: cell index out of order or beyond the grid (a grid of 4 x 2 after one of 2 x 2"},
      {"a 20-digit index beyond the grid",
       {{"mod_pressure_p33", "1 1 0.5\n2 1 0.5\n1 2 0.5\n99999999999999999999 2 0.5\n"}}, ".", "", 4,
       "mod_pressure_p33, line 4: cell index out of order or beyond the grid"},
      {"a row longer than the grid's",
       {{"mod_pressure_p33", field(3, 3, {1, 1}) + "1 1 0.5\n2 1 0.5\n3 1 0.5\n4 1 0.5\n" + field(3, 3, {1, 1})}},
       ".", "", 4, "mod_pressure_p33, line 10: cell index out of order or beyond the grid (a grid of 4 x 1 after one"},
      {"a cycle that stops inside its second row",
       {{"mod_pressure_p33", field(3, 3, {1, 1}) + "1 1 0.5\n2 1 0.5\n3 1 0.5\n1 2 0.5\n" + field(3, 3, {1, 1})}},
       ".", "", 4, "mod_pressure_p33, line 14: cell index out of order or beyond the grid (the cycle ends inside row 2"},
      {"a cell out of order", {{"mod_pressure_p55_ice", "1 1 0.5\n2 1 0.5\n2 2 0.5\n1 2 0.5\n"}}, ".", "", 4,
       "mod_pressure_p55_ice, line 3: cell index out of order or beyond the grid (cell (2,2) after (2,1)"},
      {"a gradient index beyond the interior",
       {{"mod_pressure_p33", field(4, 4, {1, 1})}, {"mod_grad_pressure_p33", field(2, 2, {1, 1}) + "3 1 0.5\n"}},
       ".", "", 4, "mod_grad_pressure_p33, line 5: cell index out of order or beyond the grid"},
      {"malformed index in the gradient file",
       {{"mod_pressure_p33", field(3, 3, {1, 1})}, {"mod_grad_pressure_p33", "1e0 1 0.5\n"}}, ".", "", 4,
       "mod_grad_pressure_p33, line 1: malformed cell index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx(c.files);
    const PlotRun r = run_plot(fx.dir, c.args, c.env);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(fx.pictures().empty());
  }
  // --program picks one of several programs' results.
  Fixture both({{"mod_pressure_p33", field(3, 3, {1, 1})}, {"mod_pressure_p55_ice", field(3, 3, {3, 1})}});
  const PlotRun r = run_plot(both.dir, "--program sheartest --length 0.3 .");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("sheartest results"), std::string::npos) << r.out;
  expect_one_distinct_cell(both.dir / "pressure_map.png", 3, 3, {3, 1}, false);
}

// Real result directories of the three programs (plot.sh run from the
// directory, taking the cell side and the frequency from the trace).
TEST(PlotRuns, PicturesOfEachProgram) {
  Sample s;
  s.nx = 5;
  s.ny = 4;
  std::string porosity;
  for (int n = 0; n < s.nx * s.ny; ++n) porosity += n % 3 ? "  2.0000E-01\n" : "  3.0000E-01\n";
  struct Case {
    std::string program;
    int model;
    std::vector<std::string> pictures;
  };
  const std::vector<Case> cases = {
      {"comptest", 0, {"pressure_gradient_map.png", "pressure_map.png"}},
      {"comptest_mass", 0, {"pressure_gradient_map.png", "pressure_map.png"}},
      {"sheartest", 0, {"pressure_gradient_map.png", "pressure_map.png"}},
      {"comptest", 1, {"porosity_map.png", "pressure_gradient_map.png", "pressure_map.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + (c.model ? " fractal" : " layered"));
    s.model = c.model;
    const RunResult run = run_program(c.program, data_file(s), c.model ? porosity : "");
    ASSERT_TRUE(run.status == 7 || run.status == 40) << run.errors;
    const PlotRun r = run_plot(run.dir, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(c.program + " results in"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("5 x 4 cells, cell side 0.025 m (from trace.txt)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("at 100 Hz"), std::string::npos) << r.out;
    std::vector<std::string> pictures;
    for (const auto& e : fs::directory_iterator(run.dir))
      if (e.path().extension() == ".png") pictures.push_back(e.path().filename().string());
    std::sort(pictures.begin(), pictures.end());
    EXPECT_EQ(pictures, c.pictures);
    for (const std::string& p : pictures) {
      const Image img = read_png(run.dir / p);
      EXPECT_EQ(img.width, kMapWidth) << p;
      EXPECT_EQ(img.height, kMapHeight) << p;
      // The frame holds square cells, and the cells with a value differ in colour.
      const bool gradient = p == "pressure_gradient_map.png";
      const Box frame = gradient ? largest_region(img, light_grey) : largest_region(img, coloured);
      const double cw = frame.width() / 5.0, ch = frame.height() / 4.0;
      EXPECT_NEAR(cw, ch, 2.0) << p;
      std::vector<Rgb> colours;
      for (int k = gradient ? 2 : 1; k <= (gradient ? 3 : 4); ++k)
        for (int j = gradient ? 2 : 1; j <= (gradient ? 4 : 5); ++j)
          colours.push_back(img.at(frame.x0 + int((j - 0.5) * cw), frame.y1 - int((k - 0.5) * ch)));
      std::sort(colours.begin(), colours.end());
      EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 1) << p << ": cells all alike";
    }
    fs::remove_all(run.dir);
  }
}

// Real 3-frequency sweeps of the three programs: a pair of maps per cycle
// titled with the cycle's frequency, and the two curves.
TEST(PlotRuns, PicturesOfASweepOfEachProgram) {
  Sample s;
  s.nx = 5;
  s.ny = 4;
  s.frec_min = 100.0;
  s.frec_max = 1.0e4;
  s.nfrec = 3;
  s.layers[1].phi_layer_m = 0.15;
  for (const auto& [program, stop] : {std::pair{"comptest", 7}, {"comptest_mass", 40}, {"sheartest", 7}}) {
    SCOPED_TRACE(program);
    Fixture fx({{"data.dat", data_file(s)}});
    const std::string cmd = "cd '" + fx.dir.string() + "' && " + launcher() + "'" + ROCKFEM_BIN_DIR + "/" +
                            program + "' --sweep < data.dat > trace.txt 2> errors.txt";
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == stop) << raw;
    const PlotRun r = run_plot(fx.dir, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("5 x 4 cells, cell side 0.025 m (from trace.txt), 3 cycle(s)"), std::string::npos) << r.out;
    for (const char* text : {"|p| at 100 Hz, cycle 1 of 3", "|p| at 1000 Hz, cycle 2 of 3",
                             "|grad p| at 10000 Hz, cycle 3 of 3"})
      EXPECT_NE(r.out.find(text), std::string::npos) << text << " in\n" << r.out;
    const std::vector<std::string> expected = {
        "attenuation.png",           "pressure_gradient_map_cycle1.png", "pressure_gradient_map_cycle2.png",
        "pressure_gradient_map_cycle3.png", "pressure_map_cycle1.png",   "pressure_map_cycle2.png",
        "pressure_map_cycle3.png",   "velocity_dispersion.png"};
    EXPECT_EQ(fx.pictures(), expected);
    for (const std::string& p : fx.pictures()) {
      const Image img = read_png(fx.dir / p);
      const bool curve = p == "attenuation.png" || p == "velocity_dispersion.png";
      EXPECT_EQ(img.width, curve ? kCurveWidth : kMapWidth) << p;
      EXPECT_EQ(img.height, curve ? kCurveHeight : kMapHeight) << p;
      EXPECT_FALSE(one_colour(img)) << p;
    }
  }
}

// A stiffness sweep: its five pictures, none of them blank; --program picks
// it out of a directory that also holds comptest's results.
TEST(PlotRuns, PicturesOfAStiffnessSweep) {
  Sample s;
  s.nx = 4;
  s.ny = 4;
  s.frec_min = 100.0;
  s.frec_max = 1.0e4;
  s.nfrec = 3;
  s.layers[1].phi_layer_m = 0.15;
  Fixture fx({{"data.dat", data_file(s)}});
  const std::string cmd = "cd '" + fx.dir.string() + "' && " + launcher() + "'" + ROCKFEM_BIN_DIR +
                          "/stiffness' --sweep < data.dat > trace.txt 2> errors.txt";
  const int raw = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 7) << raw;
  const PlotRun r = run_plot(fx.dir, "--data data.dat");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("stiffness results in"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("stiffness, data.dat: 1000/Q of C11, C33, C55 against frequency (4 x 4 cells, one element "
                       "each)"),
            std::string::npos)
      << r.out;
  const std::vector<std::string> expected = {"angles_attenuation.png", "angles_velocity.png",
                                             "stiffness_attenuation.png", "stiffness_c13.png",
                                             "stiffness_velocity.png"};
  EXPECT_EQ(fx.pictures(), expected);
  for (const std::string& p : fx.pictures()) EXPECT_FALSE(one_colour(read_png(fx.dir / p))) << p;
  // with comptest's results beside them, --program chooses
  const std::string ct = "cd '" + fx.dir.string() + "' && " + launcher() + "'" + ROCKFEM_BIN_DIR +
                         "/comptest' < data.dat > /dev/null 2>&1";
  ASSERT_EQ(std::system(ct.c_str()) >> 8, 7);
  fs::remove(fx.dir / "stiffness_velocity.png");
  const PlotRun again = run_plot(fx.dir, "--program stiffness");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(fx.has("stiffness_velocity.png"));
  // a stiffness directory without angles.dat has nothing to draw
  fs::remove(fx.dir / "angles.dat");
  EXPECT_EQ(run_plot(fx.dir, "--program stiffness").status, 1);
}

// A reduced sweep's Zener file: zener_fit.png holds the computed points and
// the model's line in the colour of each reading (p33 for comptest; C11, C33,
// C55 for stiffness).
TEST(PlotRuns, ZenerModelOverTheComputedCurve) {
  Sample s;
  s.nx = 4;
  s.ny = 6;
  s.frec_min = 1.0;
  s.frec_max = 1.0e4;
  s.nfrec = 9;
  s.layers[1].phi_layer_m = 0.08;
  s.layers[1].capa_1_0 = 1e-10;
  struct Case {
    const char* program;
    std::vector<Rgb> colours;
  };
  for (const Case& c : {Case{"comptest", {kMainColour}},
                        Case{"stiffness", {kMainColour, kSolid3Colour, kWeightedColour}}}) {
    SCOPED_TRACE(c.program);
    Fixture fx({{"data.dat", data_file(s)}});
    const std::string cmd = "cd '" + fx.dir.string() + "' && " + launcher() + "'" + ROCKFEM_BIN_DIR + "/" +
                            c.program + "' --sweep --reduced < data.dat > trace.txt 2> errors.txt";
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 7) << raw;
    const PlotRun r = run_plot(fx.dir, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("zener_fit.png"), std::string::npos) << r.out;
    ASSERT_TRUE(fx.has("zener_fit.png"));
    const Image img = read_png(fx.dir / "zener_fit.png");
    for (const Rgb& colour : c.colours) EXPECT_TRUE(holds_colour(img, colour));
  }
}

// --properties FILE: a map of each value of a cell-properties table, its
// distinct cell where the table puts it (the pressure file gives the grid).
TEST(PlotMaps, PropertyMapsShowTheTablesCells) {
  const int nx = 5, ny = 4;
  std::string table = "# j k phi_layer_m capa_1_0\n";
  for (int k = 1; k <= ny; ++k)
    for (int j = 1; j <= nx; ++j)
      table += std::to_string(j) + " " + std::to_string(k) + (j == 4 && k == 2 ? " 0.30" : " 0.20") +
               (j == 2 && k == 3 ? " 1e-10" : " 1e-12") + "\n";
  Fixture fx({{"mod_pressure_p33", field(nx, ny, {3, 3})}, {"props.txt", table}});
  const PlotRun r = run_plot(fx.dir, "--properties props.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(fx.has("property_phi_layer_m.png")) << r.out << r.err;
  ASSERT_TRUE(fx.has("property_capa_1_0.png"));
  expect_one_distinct_cell(fx.dir / "property_phi_layer_m.png", nx, ny, {4, 2}, false);
  expect_one_distinct_cell(fx.dir / "property_capa_1_0.png", nx, ny, {2, 3}, false);
  EXPECT_EQ(run_plot(fx.dir, "--properties nosuch.txt").status, 1);
}
