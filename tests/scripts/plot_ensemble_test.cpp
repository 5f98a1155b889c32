// scripts/plot.sh on an ensemble table (--realizations): the mean curve of
// each quantity over its mean +- std and min-max bands, read from the
// columns the table's header names. A hand-made table whose bands are
// lopsided (the maximum much further above the mean than the minimum below
// it, the std band narrow) shows which column each edge comes from.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/plot_pictures.hpp"

namespace fs = std::filesystem;

namespace {

using Rgb = std::array<double, 3>;  // blended colours fall between the integers

// The picture's pixels as real colours.
struct Image {
  plot_testing::Image png;
  int width = 0, height = 0;
  Rgb at(int x, int y) const {
    const plot_testing::Rgb c = png.at(x, y);
    return {double(c[0]), double(c[1]), double(c[2])};
  }
};

Image read_png(const fs::path& path) {
  Image img{plot_testing::read_png(path)};
  img.width = img.png.width;
  img.height = img.png.height;
  return img;
}

double distance(const Rgb& a, const Rgb& b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}
// `over` drawn with opacity `alpha` on `under`.
Rgb blend(const Rgb& under, const Rgb& over, double alpha) {
  return {under[0] + alpha * (over[0] - under[0]), under[1] + alpha * (over[1] - under[1]),
          under[2] + alpha * (over[2] - under[2])};
}
bool holds(const Image& img, const Rgb& c) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (distance(img.at(x, y), c) <= 30) return true;
  return false;
}

struct Plot {
  int status = -1;
  std::string out, err;
};

Plot run_plot(const fs::path& dir) {
  const std::string cmd =
      "cd '" + dir.string() + "' && bash '" + ROCKFEM_SOURCE_DIR + "/scripts/plot.sh' . > plot.out 2> plot.err";
  const int raw = std::system(cmd.c_str());
  auto slurp = [&](const char* name) {
    std::ifstream f(dir / name);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp("plot.out"), slurp("plot.err")};
}

struct Folder : testing_support::FilesFolder {
  Folder(const std::string& name, const std::string& text) : FilesFolder("rockfem_plot_ensemble", {{name, text}}) {}
};

const Rgb kWhite = {255, 255, 255};
const Rgb kColours[] = {{0x00, 0x72, 0xB2}, {0xD5, 0x5E, 0x00}, {0x00, 0x9E, 0x73}};

// Rows of an ensemble table: per quantity, the Re columns not a number (not
// drawn), velocity and 1000/Q with mean m, std s, min m - below, max m + above.
std::string table(const std::string& program, const std::vector<std::string>& quantities, double m, double s,
                  double below, double above) {
  std::string t = "# " + program + ", data file: rock.dat\n# statistics over 5 of 5 realization(s) (...)\n# frec(Hz)";
  for (const std::string& q : quantities)
    for (const std::string& what : {"Re_" + q + "(Pa)", "vel_" + q + "(m/s)", "1000/Q_" + q})
      for (const char* statistic : {"mean_", "std_", "min_", "max_"}) t += std::string(" ") + statistic + what;
  t += "\n";
  for (const char* f : {"10", "100", "1000"}) {
    t += f;
    for (std::size_t q = 0; q < quantities.size(); ++q) {
      t += " nan nan nan nan";
      for (int i = 0; i < 2; ++i) {  // velocity, 1000/Q (apart by quantity, so the curves do not overlap)
        const double mean = m + 100.0 * static_cast<double>(q);
        t += " " + std::to_string(mean) + " " + std::to_string(s) + " " + std::to_string(mean - below) + " " +
             std::to_string(mean + above);
      }
    }
    t += "\n";
  }
  return t;
}

}  // namespace

// One quantity (comptest's p33): at a frequency between two rows, the light
// min-max band reaches 20 above the mean and 8 below it, the dark std band 1
// each way, and the mean line runs inside the dark band.
TEST(PlotEnsemble, MeanCurveInsideItsStdBandInsideItsMinMaxBand) {
  const Folder f("ensemble_p33.dat", table("comptest", {"p33"}, 10.0, 1.0, 8.0, 20.0));
  const Plot r = run_plot(f.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("ensemble_attenuation.png"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("5 realization(s)"), std::string::npos) << r.out;
  for (const char* picture : {"ensemble_attenuation.png", "ensemble_velocity.png"}) {
    SCOPED_TRACE(picture);
    const Image img = read_png(f.dir / picture);
    ASSERT_EQ(img.width, 900);
    ASSERT_EQ(img.height, 600);
    const Rgb line = kColours[0], light = blend(kWhite, line, 0.15), dark = blend(light, line, 0.35);
    // the columns the bands cover, left to right; a column a third of the way
    // (about 20 Hz: no grid line there)
    int first = -1, last = -1;
    for (int x = 0; x < img.width; ++x)
      for (int y = 0; y < img.height - 120; ++y)  // above the key
        if (distance(img.at(x, y), dark) <= 30) {
          if (first < 0) first = x;
          last = x;
        }
    ASSERT_GT(last - first, 300) << "the dark band spans the frequencies";
    const int x = first + (last - first) / 3;
    int light_above = 0, light_below = 0, dark_count = 0, line_y = -1, dark_top = -1, dark_bottom = -1;
    for (int y = 0; y < img.height - 120; ++y) {
      const Rgb p = img.at(x, y);
      if (distance(p, dark) <= 30) {
        ++dark_count;
        if (dark_top < 0) dark_top = y;
        dark_bottom = y;
      } else if (distance(p, light) <= 30) {
        (dark_top < 0 ? light_above : light_below) += 1;
      } else if (distance(p, line) <= 40 && line_y < 0) {
        line_y = y;
      }
    }
    const double total = light_above + light_below + dark_count;
    ASSERT_GT(total, 100) << "bands drawn";
    EXPECT_NEAR(light_above / static_cast<double>(light_below), 19.0 / 7.0, 0.6) << "max 20 above, min 8 below";
    EXPECT_NEAR(dark_count / total, 2.0 / 28.0, 0.03) << "std 1 of a 28 range";
    EXPECT_GT(line_y, dark_top);
    EXPECT_LT(line_y, dark_bottom);
  }
}

// Every quantity with a velocity (stiffness: C11, C33, C55; not C13) gets its
// curve and bands in its own colour; an ensemble that did not finish is not
// drawn.
TEST(PlotEnsemble, EachQuantityItsColourAndAnIncompleteTableNotDrawn) {
  const Folder f("ensemble_stiffness.dat", table("stiffness", {"C11", "C33", "C55"}, 10.0, 1.0, 3.0, 3.0));
  const Plot r = run_plot(f.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* picture : {"ensemble_attenuation.png", "ensemble_velocity.png"}) {
    const Image img = read_png(f.dir / picture);
    for (const Rgb& c : kColours) EXPECT_TRUE(holds(img, c)) << picture;
  }
  const Folder part("ensemble_p55.dat.part", table("sheartest", {"mu"}, 10.0, 1.0, 3.0, 3.0));
  const Plot p = run_plot(part.dir);
  EXPECT_EQ(p.status, 1);
  EXPECT_NE(p.err.find("ensemble_p55.dat.part: the ensemble did not finish"), std::string::npos) << p.err;
  EXPECT_FALSE(fs::exists(part.dir / "ensemble_attenuation.png"));
}
