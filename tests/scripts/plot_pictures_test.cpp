// scripts/plot.sh, read from the pixels: a --converge sweep drawn cycle by
// cycle on its own grid, 1000/Q axes that start at 0 (negative values ringed,
// --log-q), colour bars whose label stays clear of the tick labels, and the
// stiffness pictures (which moduli, how many frequency colours, which panels).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "helpers/plot_pictures.hpp"

using namespace testing_support;
using namespace plot_testing;

namespace {

const Rgb kRing = {0xE4, 0x1A, 0x1C};  // the rings of negative 1000/Q

// The plot frames of a picture: the black border rectangles, largest first.
std::vector<Box> frames(const Image& img) {
  auto black = [](const Rgb& p) { return p[0] < 40 && p[1] < 40 && p[2] < 40; };
  std::vector<Box> boxes;
  Image rest = img;
  for (int n = 0; n < 4; ++n) {
    const Box b = largest_region(rest, black);
    if (b.width() < 200 || b.height() < 100) break;
    boxes.push_back(b);
    for (int y = b.y0; y <= b.y1; ++y)
      for (int x = b.x0; x <= b.x1; ++x) {
        const std::size_t i = 3 * (static_cast<std::size_t>(y) * rest.width + x);
        rest.rgb[i] = rest.rgb[i + 1] = rest.rgb[i + 2] = 255;
      }
  }
  return boxes;
}

// Rows (from the top) of the pixels of this colour inside the box.
std::vector<int> rows_of(const Image& img, const Box& b, const Rgb& c) {
  std::vector<int> rows;
  for (int y = b.y0; y <= b.y1; ++y)
    for (int x = b.x0; x <= b.x1; ++x)
      if (distance(img.at(x, y), c) <= 30) rows.push_back(y);
  return rows;
}

// The colours drawn in at least `min_pixels` pixels inside the box, away from
// grey, black, white and the red rings of negative values (the lines and
// swatches of the curves); shades within 30 of a more frequent colour, or
// between it and white (the smoothed edges of lines), counted with it.
std::vector<Rgb> line_colours(const Image& img, const Box& b, int min_pixels) {
  std::map<Rgb, int> count;
  for (int y = b.y0; y <= b.y1; ++y)
    for (int x = b.x0; x <= b.x1; ++x)
      if (coloured(img.at(x, y))) ++count[img.at(x, y)];
  std::vector<std::pair<int, Rgb>> by_count;
  for (const auto& [c, n] : count)
    if (n >= min_pixels && distance(c, kRing) > 30) by_count.push_back({n, c});
  std::sort(by_count.rbegin(), by_count.rend());
  std::vector<Rgb> v;
  auto towards_white = [](const Rgb& o, const Rgb& c) {
    double lo = 1, hi = 0;
    for (int i = 0; i < 3; ++i) {
      if (255 - o[i] < 20) continue;
      const double t = double(c[i] - o[i]) / (255 - o[i]);
      lo = std::min(lo, t), hi = std::max(hi, t);
    }
    return lo > 0.05 && hi < 1 && hi - lo < 0.12;
  };
  for (const auto& [n, c] : by_count)
    if (std::none_of(v.begin(), v.end(), [&](const Rgb& o) { return distance(o, c) <= 30; })) v.push_back(c);
  std::vector<Rgb> lines;
  for (const Rgb& c : v)
    if (std::none_of(v.begin(), v.end(), [&](const Rgb& o) { return o != c && towards_white(o, c); }))
      lines.push_back(c);
  return lines;
}

std::string sweep_table(const std::vector<std::string>& qinv) {
  std::string t = "# comptest, data file: q.dat\n# frec(Hz) ...\n";
  for (std::size_t i = 0; i < qinv.size(); ++i)
    t += std::to_string(static_cast<int>(std::pow(10, i))) + " 1 2 3 3500 " + qinv[i] + " 7\n";
  return t;
}

}  // namespace

// A --converge sweep: cycle 1 on the 4 x 4 cells, cycle 2 on 8 x 8 elements;
// each map shows its own distinct cell on its own grid, titled with its K.
TEST(PlotConverge, EachCycleOnItsOwnGrid) {
  std::string table = "# comptest, data file: c.dat\n#";
  for (int col = 1; col <= 17; ++col) table += " c" + std::to_string(col);
  table += " K err_modulus err_1000/Q\n";
  for (int row = 0; row < 2; ++row) {
    table += row ? "100" : "10";
    for (int col = 2; col <= 17; ++col) table += " " + std::to_string(3000 + col + 10 * row);
    table += row ? " 2 0.001 0.004\n" : " 1 0.002 0.008\n";
  }
  std::string matnum;
  for (int k = 1; k <= 4; ++k)
    for (int j = 1; j <= 4; ++j) matnum += std::to_string(j) + " " + std::to_string(k) + " 1\n";
  Fixture fx({{"sweep_p33.dat", table},
              {"matnum_p33_gnu", matnum},
              {"mod_pressure_p33", field(4, 4, {3, 2}) + field(8, 8, {7, 2})},
              {"mod_grad_pressure_p33", field(2, 2, {2, 1}) + field(6, 6, {5, 4})}});
  const PlotRun r = run_plot(fx.dir, "--length 0.04 .");
  ASSERT_EQ(r.status, 0) << r.err;
  expect_one_distinct_cell(fx.dir / "pressure_map_cycle1.png", 4, 4, {3, 2}, false);
  expect_one_distinct_cell(fx.dir / "pressure_map_cycle2.png", 8, 8, {7, 2}, false);
  expect_one_distinct_cell(fx.dir / "pressure_gradient_map_cycle1.png", 4, 4, {3, 2}, true);
  expect_one_distinct_cell(fx.dir / "pressure_gradient_map_cycle2.png", 8, 8, {6, 5}, true);
  for (const char* text : {"|p| at 10 Hz, cycle 1 of 2 (4 x 4 cells, one element each)",
                           "|p| at 100 Hz, cycle 2 of 2 (4 x 4 cells, 8 x 8 elements (K = 2))",
                           "1000/Q of p33 (deltavol1) against frequency, 10 to 100 Hz (4 x 4 cells, --converge: K = 1 to 2"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << " in\n" << r.out;
  EXPECT_TRUE(fx.has("attenuation.png") && fx.has("velocity_dispersion.png")) << r.out;
}

// A real --converge sweep of comptest whose cycles reach different K.
TEST(PlotConverge, RealSweepIsDrawn) {
  Sample s;
  s.nx = 4;
  s.ny = 4;
  s.frec_min = 1.0;
  s.frec_max = 1.0e4;
  s.nfrec = 3;
  s.layers[1].phi_layer_m = 0.10;
  Fixture fx({{"data.dat", data_file(s)}});
  const std::string cmd = "cd '" + fx.dir.string() + "' && " + launcher() + "'" + ROCKFEM_BIN_DIR +
                          "/comptest' --sweep --converge 0.02 --max-refine 4 < data.dat > trace.txt 2> errors.txt";
  const int raw = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 7) << raw;
  const PlotRun r = run_plot(fx.dir, "");
  EXPECT_EQ(r.status, 0) << r.err;
  for (int c = 1; c <= 3; ++c) EXPECT_TRUE(fx.has("pressure_map_cycle" + std::to_string(c) + ".png")) << c;
  EXPECT_NE(r.out.find("--converge: K = "), std::string::npos) << r.out;
  EXPECT_TRUE(fx.has("attenuation.png"));
}

// 1000/Q from 0 when every value is positive (the lowest point, 5 of 10, lies
// near half height), ringed in red when one is negative, and on a
// logarithmic axis with --log-q (0.1 ... 100 evenly up the frame instead of
// three points at its floor).
TEST(PlotCurves, QAxisFromZeroNegativesRingedLogQ) {
  auto lowest_point_height = [](const Image& img) {
    const Box f = frames(img).at(0);
    const std::vector<int> rows = rows_of(img, f, kMainColour);
    return (f.y1 - *std::max_element(rows.begin(), rows.end())) / double(f.height());
  };
  auto bottom_share = [](const Image& img) {
    const Box f = frames(img).at(0);
    const std::vector<int> rows = rows_of(img, f, kMainColour);
    return std::count_if(rows.begin(), rows.end(), [&](int y) { return y > f.y1 - f.height() / 4; }) /
           double(rows.size());
  };
  {
    Fixture fx({{"sweep_p33.dat", sweep_table({"5", "8", "10"})}});
    ASSERT_EQ(run_plot(fx.dir, ".").status, 0);
    const Image img = read_png(fx.dir / "attenuation.png");
    EXPECT_GT(lowest_point_height(img), 0.35) << "the axis does not start at 0";
    EXPECT_FALSE(holds_colour(img, kRing));
  }
  {
    Fixture fx({{"sweep_p33.dat", sweep_table({"5", "-2", "10"})}});
    ASSERT_EQ(run_plot(fx.dir, ".").status, 0);
    EXPECT_TRUE(holds_colour(read_png(fx.dir / "attenuation.png"), kRing)) << "the negative value is not marked";
  }
  {
    Fixture fx({{"sweep_p33.dat", sweep_table({"0.1", "1", "10", "100"})}});
    ASSERT_EQ(run_plot(fx.dir, ".").status, 0);
    EXPECT_GT(bottom_share(read_png(fx.dir / "attenuation.png")), 0.5) << "linear axis: the small values crowd the floor";
    const PlotRun r = run_plot(fx.dir, "--log-q .");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(bottom_share(read_png(fx.dir / "attenuation.png")), 0.4) << "--log-q";
  }
}

// Right of a map's colour box: the tick marks, the tick labels, then the
// colour-bar label, each a group of columns with dark pixels, separated by
// blank columns (a label over the tick labels would merge the last two), and
// nothing at the picture's edge. Values of one to eight digits before the
// point, large and small.
TEST(PlotMaps, ColourBarLabelClearOfTheTickLabels) {
  for (const char* high : {"4.7", "12.5", "111.5", "2.5e+07", "0.00042", "99999"}) {
    SCOPED_TRACE(high);
    std::string cells;
    for (int k = 1; k <= 6; ++k)
      for (int j = 1; j <= 6; ++j)
        cells += std::to_string(j) + " " + std::to_string(k) + " " +
                 std::to_string(std::stod(high) * (j * k) / 36.0) + "\n";
    Fixture fx({{"mod_pressure_p33", cells}});
    ASSERT_EQ(run_plot(fx.dir, "--length 0.1 .").status, 0);
    const Image img = read_png(fx.dir / "pressure_map.png");
    // the colour box: the rightmost columns holding colours
    int box_right = -1, box_top = img.height, box_bottom = 0;
    for (int x = img.width - 1; x >= 0 && box_right < 0; --x)
      for (int y = 0; y < img.height; ++y)
        if (coloured(img.at(x, y))) box_right = x;
    ASSERT_GT(box_right, img.width / 2);
    for (int y = 0; y < img.height; ++y)
      if (coloured(img.at(box_right, y))) box_top = std::min(box_top, y), box_bottom = std::max(box_bottom, y);
    std::vector<std::pair<int, int>> groups;  // [first, last] columns with dark pixels
    for (int x = box_right + 1; x < img.width; ++x) {
      bool dark = false;
      for (int y = box_top - 12; y <= box_bottom + 12 && !dark; ++y) dark = distance(img.at(x, y), {255, 255, 255}) > 150;
      if (!dark) continue;
      if (!groups.empty() && groups.back().second >= x - 2) groups.back().second = x;
      else groups.push_back({x, x});
    }
    ASSERT_GE(groups.size(), 3u) << "ticks, tick labels and the label should be apart";
    EXPECT_GE(groups.back().first - groups[groups.size() - 2].second, 6) << "label close to the tick labels";
    EXPECT_LT(groups.back().second, img.width - 4) << "label cut at the edge";
  }
}

// A stiffness sweep of 9 frequencies on a refined grid: the moduli of waves
// fill their axes (C13, of no wave, is left out: C33's peak reaches the top),
// five frequency colours by angle (all nine with --all-frequencies), qP and
// qSV in panels of their own, the data file and the mesh in the titles.
TEST(PlotStiffness, WhatThePicturesHold) {
  Sample s;
  s.nx = 4;
  s.ny = 4;
  s.frec_min = 1.0;
  s.frec_max = 1.0e4;
  s.nfrec = 9;
  s.layers[1].phi_layer_m = 0.10;
  Fixture fx({{"data.dat", data_file(s)}});
  const std::string cmd = "cd '" + fx.dir.string() + "' && " + launcher() + "'" + ROCKFEM_BIN_DIR +
                          "/stiffness' --sweep --refine 2 < data.dat > trace.txt 2> errors.txt";
  const int raw = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 7) << raw;
  PlotRun r = run_plot(fx.dir, "--data rock.dat");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("stiffness, rock.dat: 1000/Q of C11, C33, C55 against frequency (4 x 4 cells, 8 x 8 elements "
                       "(K = 2))"),
            std::string::npos)
      << r.out;

  const Image q = read_png(fx.dir / "stiffness_attenuation.png");
  const Box qf = frames(q).at(0);
  const Rgb c33 = kMainColour, c11 = kSolid3Colour, c55 = kWeightedColour;
  for (const Rgb& c : {c33, c11, c55}) EXPECT_FALSE(rows_of(q, qf, c).empty());
  const std::vector<int> top = rows_of(q, qf, c33);
  EXPECT_LT((*std::min_element(top.begin(), top.end()) - qf.y0) / double(qf.height()), 0.15)
      << "C33's peak does not reach the top: another curve squashes it";

  EXPECT_EQ(frames(read_png(fx.dir / "stiffness_velocity.png")).size(), 2u) << "qP and shear panels";
  // five colours by default, each far from the others (the legend's swatches
  // show each even where lines cover each other), more with --all-frequencies
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "--all-frequencies" : "default");
    r = run_plot(fx.dir, all ? "--data rock.dat --all-frequencies" : "--data rock.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* picture : {"angles_velocity.png", "angles_attenuation.png"}) {
      const Image img = read_png(fx.dir / picture);
      ASSERT_EQ(frames(img).size(), 2u) << picture << ": qP and qSV panels";
      const std::vector<Rgb> colours = line_colours(img, Box{0, 0, img.width - 1, img.height - 1}, 60);
      if (all) {
        EXPECT_GT(colours.size(), 5u) << picture;
      } else {
        EXPECT_EQ(colours.size(), 5u) << picture;
      }
    }
  }
}
