// The stiffness program against comptest: both run on the same generated
// layered sample of 140 x 140 cells (one frequency), in this one benchmark
// run, and the ratio of their wall times. stiffness solves three tests: X and
// Z share one factorization, S has its own, so about two factorizations
// against comptest's one, plus the extraction of the reactions.
//
//   build/bench_stiffness [grid ...]      (default grid: 140)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_samples.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::vector<int> grids;
  for (int i = 1; i < argc; ++i) grids.push_back(std::atoi(argv[i]));
  if (grids.empty()) grids = {140};
  const fs::path exe_dir = fs::read_symlink("/proc/self/exe").parent_path();

  for (int n : grids) {
    char tmpl[] = "/tmp/rockfem_bench_stiffness.XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    std::ofstream(dir / "data.dat") << bench::layered_sample(n);
    const bench::RunFigures c = bench::run_in(dir, exe_dir / "comptest", {});
    const bench::RunFigures s = bench::run_in(dir, exe_dir / "stiffness", {});
    std::printf("grid %d x %d: comptest wall %.2f s (status %d, peak %.0f MB), stiffness wall %.2f s (status %d, "
                "peak %.0f MB), ratio %.2f (target <= 2.3)\n",
                n, n, c.wall, c.status, c.peak_rss / 1e6, s.wall, s.status, s.peak_rss / 1e6, s.wall / c.wall);
    std::fflush(stdout);
    fs::remove_all(dir);
  }
  return 0;
}
