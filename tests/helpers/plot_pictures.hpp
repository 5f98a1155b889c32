#pragma once
// Pictures of scripts/plot.sh in the tests: the PNG decoded with libpng, its
// regions and colours found from the pixels, the script run in a directory of
// hand-made or real result files.
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/run_helpers.hpp"

namespace plot_testing {

using namespace testing_support;

// Picture sizes (pixels) that plot.sh --help documents.
constexpr int kMapWidth = 900, kMapHeight = 760;
constexpr int kCurveWidth = 900, kCurveHeight = 600;

using Rgb = std::array<int, 3>;

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  Rgb at(int x, int y) const {
    const std::size_t i = 3 * (static_cast<std::size_t>(y) * width + x);
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Decodes a PNG file with libpng; an empty image when it is not a valid PNG.
inline Image read_png(const fs::path& path) {
  Image img;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return img;
  png.format = PNG_FORMAT_RGB;
  img.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, img.rgb.data(), 0, nullptr)) {
    png_image_free(&png);
    return Image{};
  }
  img.width = static_cast<int>(png.width);
  img.height = static_cast<int>(png.height);
  return img;
}

inline int distance(const Rgb& a, const Rgb& b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

inline bool one_colour(const Image& img) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (img.at(x, y) != img.at(0, 0)) return false;
  return true;
}

// Colours of the maps: every colour of the palette is far from grey; the cells
// without a value are light grey.
inline bool coloured(const Rgb& p) {
  return *std::max_element(p.begin(), p.end()) - *std::min_element(p.begin(), p.end()) > 40;
}
inline bool light_grey(const Rgb& p) {
  return distance(p, {p[0], p[0], p[0]}) <= 6 && p[0] > 150 && p[0] < 240;
}

// Pixel rectangle [x0, x1] x [y0, y1] (rows counted from the top).
struct Box {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

// Bounding box of the largest 4-connected region of pixels satisfying `pred`.
template <class Pred>
Box largest_region(const Image& img, Pred pred) {
  std::vector<char> seen(static_cast<std::size_t>(img.width) * img.height, 0);
  Box best;
  long best_size = 0;
  for (int sy = 0; sy < img.height; ++sy)
    for (int sx = 0; sx < img.width; ++sx) {
      if (seen[sy * img.width + sx] || !pred(img.at(sx, sy))) continue;
      Box b{sx, sy, sx, sy};
      long size = 0;
      std::deque<std::pair<int, int>> todo{{sx, sy}};
      seen[sy * img.width + sx] = 1;
      while (!todo.empty()) {
        auto [x, y] = todo.front();
        todo.pop_front();
        ++size;
        b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
        for (auto [nx, ny] : {std::pair{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}}) {
          if (nx < 0 || ny < 0 || nx >= img.width || ny >= img.height) continue;
          if (seen[ny * img.width + nx] || !pred(img.at(nx, ny))) continue;
          seen[ny * img.width + nx] = 1;
          todo.push_back({nx, ny});
        }
      }
      if (size > best_size) best_size = size, best = b;
    }
  return best;
}

struct Cell {
  int j, k;
};

// The map of an nx x ny sample: the frame is found from the pixels (the cells
// or, when the border cells have no value, the grey border), every cell must be
// square, the cell `high` must differ clearly from all others, which share one
// colour; with `grey_border` the border cells must be grey and the rest coloured.
inline void expect_one_distinct_cell(const fs::path& png, int nx, int ny, Cell high, bool grey_border) {
  SCOPED_TRACE(png.filename().string());
  const Image img = read_png(png);
  ASSERT_EQ(img.width, kMapWidth) << "not a PNG of the map size";
  ASSERT_EQ(img.height, kMapHeight);
  const Box frame = grey_border ? largest_region(img, light_grey) : largest_region(img, coloured);
  const double cw = frame.width() / double(nx), ch = frame.height() / double(ny);
  ASSERT_GT(cw, 10.0);
  EXPECT_NEAR(cw, ch, 2.0) << "cells are not square";
  auto centre = [&](int j, int k) {  // k counts rows from the bottom of the frame
    return img.at(frame.x0 + static_cast<int>((j - 0.5) * cw), frame.y1 - static_cast<int>((k - 0.5) * ch));
  };
  auto is_border = [&](int j, int k) { return j == 1 || k == 1 || j == nx || k == ny; };
  const Cell low = high.j == 2 && high.k == 2 ? Cell{3, 3} : Cell{2, 2};
  const Rgb low_colour = nx > 2 && ny > 2 ? centre(low.j, low.k) : centre(high.j == 1 ? nx : 1, high.k == 1 ? ny : 1);
  const Rgb high_colour = centre(high.j, high.k);
  EXPECT_GT(distance(high_colour, low_colour), 300) << "the colour range does not follow the data";
  for (int k = 1; k <= ny; ++k)
    for (int j = 1; j <= nx; ++j) {
      if (j == high.j && k == high.k) continue;
      const Rgb c = centre(j, k);
      if (grey_border && is_border(j, k)) {
        EXPECT_TRUE(light_grey(c)) << "border cell (" << j << "," << k << ") should have no value";
      } else {
        EXPECT_EQ(c, low_colour) << "cell (" << j << "," << k << ")";
      }
    }
}

struct PlotRun {
  int status = -1;
  std::string out, err;
};

// Runs scripts/plot.sh with `args` from `cwd`; `env` is prefixed to the command.
inline PlotRun run_plot(const fs::path& cwd, const std::string& args, const std::string& env = "") {
  const fs::path out = cwd.parent_path() / (cwd.filename().string() + ".plot_out");
  const fs::path err = cwd.parent_path() / (cwd.filename().string() + ".plot_err");
  const std::string cmd = "cd '" + cwd.string() + "' && " + env + " bash '" + ROCKFEM_SOURCE_DIR +
                          "/scripts/plot.sh' " + args + " > '" + out.string() + "' 2> '" + err.string() + "'";
  const int raw = std::system(cmd.c_str());
  PlotRun r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  auto slurp = [](const fs::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  r.out = slurp(out);
  r.err = slurp(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

// A fresh directory holding the given files, removed at the end of the test.
struct Fixture : FilesFolder {
  explicit Fixture(const std::map<std::string, std::string>& files = {})
      : FilesFolder("rockfem_plot", {files.begin(), files.end()}) {}
  bool has(const std::string& name) const { return fs::exists(dir / name); }
  std::vector<std::string> pictures() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".png") v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
};

// "j k value" lines of an nx x ny field (k outer, j inner), `high` at one cell,
// 1.0 elsewhere, as the programs write the pressure and gradient files.
inline std::string field(int nx, int ny, Cell high, const char* high_value = "100.0") {
  std::ostringstream o;
  for (int k = 1; k <= ny; ++k)
    for (int j = 1; j <= nx; ++j)
      o << "           " << j << "           " << k << "  "
        << (j == high.j && k == high.k ? high_value : "1.0000000000000000") << "     \n";
  return o.str();
}


// Whether the picture holds a pixel of (nearly) this colour.
inline bool holds_colour(const Image& img, const Rgb& c) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (distance(img.at(x, y), c) <= 30) return true;
  return false;
}

// Nothing drawn in the last columns of the picture: a label running off the
// right edge would leave its cut letters there.
inline bool clear_right_edge(const Image& img) {
  for (int y = 0; y < img.height; ++y)
    for (int x = img.width - 4; x < img.width; ++x)
      if (distance(img.at(x, y), {255, 255, 255}) > 30) return false;
  return true;
}

inline const Rgb kMainColour = {0x00, 0x72, 0xB2}, kSolid3Colour = {0xD5, 0x5E, 0x00}, kWeightedColour = {0x00, 0x9E, 0x73};

}  // namespace plot_testing
