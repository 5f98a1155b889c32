// Sweep benchmark: comptest --sweep on a 140 x 140 layered sample with 20
// frequencies, against 20 one-frequency runs of the same sample (one per
// frequency of the sweep), in one benchmark run. Prints both wall times,
// their ratio, the peak memory of each (the sweep's factorizing processes
// included) and the mean time per cycle of each stage of the sweep.
//
//   build/bench_sweep [grid] [frequencies]     (default 140 20)
#include <cmath>
#include <map>

#include "bench_samples.hpp"

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 140;
  const int nfrec = argc > 2 ? std::atoi(argv[2]) : 20;
  const double fmin = 10.0, fmax = 1.0e5;
  const bench::fs::path program = bench::fs::read_symlink("/proc/self/exe").parent_path() / "comptest";
  char tmpl[] = "/tmp/rockfem_bench_sweep.XXXXXX";
  const bench::fs::path dir = mkdtemp(tmpl);

  std::ofstream(dir / "data.dat") << bench::layered_sample(n, fmin, fmax, nfrec);
  const bench::RunFigures sweep = bench::run_in(dir, program, {"--sweep"});
  std::printf("grid %d x %d, %d frequencies %g .. %g Hz\n", n, n, nfrec, fmin, fmax);
  std::printf("  sweep: exit status %d, wall %.2f s, peak memory %.0f MB\n", sweep.status, sweep.wall,
              sweep.peak_rss / 1e6);
  std::fflush(stdout);

  // mean time per cycle of each stage the sweep reports
  std::map<std::string, std::pair<double, int>> stage;
  std::istringstream lines(sweep.stages);
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("stage ", 0) != 0) continue;
    const std::size_t colon = l.find(':');
    auto& [total, count] = stage[l.substr(6, colon - 6)];
    total += std::atof(l.c_str() + colon + 1);
    ++count;
  }
  for (const auto& [name, t] : stage) {
    std::printf("    %-14s %.3f s per cycle (%d laps)\n", name.c_str(), t.first / nfrec, t.second);
  }

  double singles = 0.0, single_peak = 0.0;
  for (int i = 1; i <= nfrec; ++i) {
    const double f = std::pow(10.0, (i - 1) * (std::log10(fmax) - std::log10(fmin)) / (nfrec - 1) + std::log10(fmin));
    std::ofstream(dir / "data.dat") << bench::layered_sample(n, f, fmax, nfrec);
    const bench::RunFigures one = bench::run_in(dir, program, {});
    if (one.status != 7) std::printf("  single run %d: exit status %d\n", i, one.status);
    singles += one.wall;
    single_peak = std::max(single_peak, one.peak_rss);
  }
  std::printf("  %d single runs: wall %.2f s, peak memory %.0f MB each\n", nfrec, singles, single_peak / 1e6);
  std::printf("  ratio sweep / single runs: %.2f (target at most 0.4); memory ratio %.2f (target at most 2)\n",
              sweep.wall / singles, sweep.peak_rss / single_peak);
  bench::fs::remove_all(dir);
  return 0;
}
