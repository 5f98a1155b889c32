// Whole-run benchmark: runs comptest on generated layered samples of
// 60 x 60, 140 x 140 and 280 x 280 cells and prints, per grid, the wall time,
// the peak resident memory and the time of each stage.
//
//   build/bench_run [grid ...]      (default grids: 60 140 280)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_samples.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::vector<int> grids;
  for (int i = 1; i < argc; ++i) grids.push_back(std::atoi(argv[i]));
  if (grids.empty()) grids = {60, 140, 280};
  const fs::path exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
  const fs::path program = exe_dir / "comptest";

  for (int n : grids) {
    char tmpl[] = "/tmp/rockfem_bench_run.XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    std::ofstream(dir / "data.dat") << bench::layered_sample(n);

    const bench::RunFigures r = bench::run_in(dir, program, {});
    std::printf("grid %d x %d: exit status %d, wall %.2f s, peak memory %.0f MB\n", n, n, r.status, r.wall,
                r.peak_rss / 1e6);
    std::istringstream stages(r.stages);
    for (std::string line; std::getline(stages, line);)
      if (line.rfind("stage ", 0) == 0) std::printf("  %s\n", line.c_str() + 6);
    std::fflush(stdout);
    fs::remove_all(dir);
  }
  return 0;
}
