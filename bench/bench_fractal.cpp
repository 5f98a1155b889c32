// Fractal field benchmark: synthesises von Karman water-proportion fields of
// 512 x 512, 1024 x 1024 and 2048 x 2048 cells (correlation length 8 cells,
// Hurst exponent 0.5, so the synthesis grid is twice the sample each way) and
// writes each to a porosity file in the temporary directory, printing the
// stage times of the synthesis, the whole synthesis, the file writing and the
// peak resident memory of the process. Single-threaded.
//
// Run:  ./bench_fractal            (all three grids)
//       ./bench_fractal 2048       (one grid)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fractal/porosity_file.hpp"
#include "fractal/von_karman.hpp"
#include "fractal/water_proportion.hpp"

namespace {

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void run(int cells) {
  fractal::FieldOptions o;
  o.nx = o.ny = cells;
  o.sample_length = 1.0;
  o.mean = 0.2;
  o.std_dev = 0.05;
  o.corr_x = o.corr_y = 8.0 / cells;  // 8 cells
  o.hurst = 0.5;
  o.seed = 7;
  const fractal::SynthesisGrid g = fractal::synthesis_grid(cells, cells, 8.0, 8.0);
  std::printf("== %d x %d cells (synthesis grid %d x %d)\n", cells, cells, g.mx, g.my);
  std::fflush(stdout);

  auto t0 = std::chrono::steady_clock::now();
  const fractal::WaterProportion w = fractal::water_proportion(o);
  const double synthesis = seconds_since(t0);

  const std::string path =
      (std::filesystem::temp_directory_path() / ("bench_fractal_" + std::to_string(::getpid()) + ".frac")).string();
  t0 = std::chrono::steady_clock::now();
  fractal::write_porosity_file(path, w.phi);
  const double writing = seconds_since(t0);
  const auto bytes = std::filesystem::file_size(path);
  std::filesystem::remove(path);

  std::printf("field synthesis (noise, transforms, filter, scaling): %.3f s\n", synthesis);
  std::printf("file writing: %.3f s (%.1f MB)\n", writing, static_cast<double>(bytes) / 1.0e6);
  std::printf("peak resident memory so far: %.0f MB\n", peak_rss_mb());
}

}  // namespace

int main(int argc, char** argv) {
  // The synthesis reports its stage times on the error stream.
  setenv("ROCKFEM_STAGE_TIMES", "1", 1);
  if (argc > 1) {
    run(std::atoi(argv[1]));
  } else {
    for (int cells : {512, 1024, 2048}) run(cells);
  }
  return 0;
}
