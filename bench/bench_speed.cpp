// Speed benchmark of whole runs against the machine's arithmetic peak.
//
// First measures the single-core rate of complex matrix multiplication on
// this machine (a zgemm of order 2000 through the BLAS, one thread), then
// runs comptest on generated two-layer samples of 140 x 140, 280 x 280 and
// 400 x 400 cells, with the default solve and with --mixed-precision, and
// prints for each run the wall time, the peak memory, the stage times of the
// run and of the solver, the effective modulus, and the ratio of the wall
// time to the time the reference factorization work would take at the zgemm
// rate. The reference work of a grid is the factorization of its system in
// double precision with the general-purpose METIS nested dissection the
// solver used before the grid's own ordering: 2.86e10 real operations at
// 140 x 140, 2.43e11 at 280 x 280, 7.8e11 at 400 x 400 (4 real operations
// per complex operation counted by the library).
//
//   build/bench_speed [grid ...] [default] [mixed] [--repeat N]
//                                      (default: 140 280 400, both solves, once)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_samples.hpp"

extern "C" {
void zgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const std::complex<double>* alpha, const std::complex<double>* a, const int* lda,
            const std::complex<double>* b, const int* ldb, const std::complex<double>* beta,
            std::complex<double>* c, const int* ldc);
void openblas_set_num_threads(int threads);
}

namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Real operations per second of one core in complex matrix multiplication:
// the best of three products of order 2000 (8 n^3 real operations each).
double zgemm_rate() {
  openblas_set_num_threads(1);
  const int n = 2000;
  std::vector<std::complex<double>> a(static_cast<std::size_t>(n) * n), b(a.size()), c(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = {std::sin(0.001 * static_cast<double>(i)), std::cos(0.002 * static_cast<double>(i))};
    b[i] = {std::cos(0.003 * static_cast<double>(i)), 0.5};
  }
  const std::complex<double> one(1.0, 0.0), zero(0.0, 0.0);
  double best = 1e30;
  for (int r = 0; r < 3; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    zgemm_("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n);
    best = std::min(best, seconds_since(t0));
  }
  return 8.0 * n * static_cast<double>(n) * n / best;
}

// Reference factorization work of the grids (real operations).
double reference_work(int cells) {
  switch (cells) {
    case 140: return 2.86e10;
    case 280: return 2.43e11;
    case 400: return 7.8e11;
    default: return 0.0;
  }
}


struct RunResult {
  int status = -1;
  double wall = 0.0;
  double cpu = 0.0;  // user and system time of the run
  double peak_mb = 0.0;
  std::vector<std::string> stages;  // "name: seconds s", and the solver's own lines
  std::string modulus;              // the last "FE mstar" line of the trace
};

RunResult run_comptest(const fs::path& program, int n, bool mixed) {
  char tmpl[] = "/tmp/rockfem_bench_speed.XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  std::ofstream(dir / "data.dat") << bench::layered_sample(n);
  const bench::RunFigures f =
      bench::run_in(dir, program, mixed ? std::vector<std::string>{"--mixed-precision"} : std::vector<std::string>{});
  RunResult r;
  r.status = f.status;
  r.wall = f.wall;
  r.cpu = f.cpu;
  r.peak_mb = f.peak_rss / (1024.0 * 1024.0);
  std::istringstream stages(f.stages);
  for (std::string line; std::getline(stages, line);) {
    if (line.rfind("stage ", 0) == 0) r.stages.push_back(line.substr(6));
    if (line.rfind("solver: ", 0) == 0) r.stages.push_back(line);
  }
  std::ifstream trace(dir / "trace.txt");
  for (std::string line; std::getline(trace, line);) {
    if (line.find("FE  mstar") != std::string::npos || line.find("FE mstar") != std::string::npos) r.modulus = line;
  }
  fs::remove_all(dir);
  return r;
}

// The seconds of stage `name` in a run, or -1.
double stage_time(const RunResult& r, const std::string& name) {
  for (const std::string& s : r.stages) {
    if (s.rfind(name + ": ", 0) == 0) return std::atof(s.c_str() + name.size() + 2);
  }
  return -1.0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> grids;
  std::vector<bool> modes;
  int repeat = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "default") == 0) {
      modes.push_back(false);
    } else if (std::strcmp(argv[i], "mixed") == 0) {
      modes.push_back(true);
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      grids.push_back(std::atoi(argv[i]));
    }
  }
  if (grids.empty()) grids = {140, 280, 400};
  if (modes.empty()) modes = {false, true};
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "comptest";

  const double rate = zgemm_rate();
  std::printf("zgemm of order 2000 on one core: %.2f Gflop/s (real operations)\n", rate / 1e9);
  std::fflush(stdout);

  for (int n : grids) {
    const double bound = reference_work(n) / rate;
    if (bound > 0.0) {
      std::printf("grid %d x %d: reference factorization %.3g real operations, %.2f s at the zgemm rate\n", n, n,
                  reference_work(n), bound);
    }
    // default and mixed alternately, so that both see the same load of a
    // shared machine
    std::map<bool, std::vector<double>> walls, others;
    for (int k = 0; k < repeat; ++k) {
      for (bool mixed : modes) {
        const RunResult r = run_comptest(program, n, mixed);
        std::printf("grid %d x %d, %s: exit status %d, wall %.2f s", n, n, mixed ? "mixed precision" : "default",
                    r.status, r.wall);
        if (bound > 0.0) std::printf(" (%.2f x the zgemm bound)", r.wall / bound);
        std::printf(", processor time %.2f s, peak memory %.0f MB\n", r.cpu, r.peak_mb);
        std::printf("  ordering %.3f s, analysis %.3f s, factorization %.3f s, solution %.3f s\n",
                    stage_time(r, "ordering"), stage_time(r, "analysis"), stage_time(r, "factorization"),
                    stage_time(r, "solution"));
        // everything but the factorization, as a share of the run
        const double other = r.wall - stage_time(r, "factorization");
        std::printf("  every stage but the factorization: %.2f s (%.1f %% of the run)\n", other,
                    100.0 * other / r.wall);
        for (const std::string& st : r.stages) std::printf("    %s\n", st.c_str());
        if (!r.modulus.empty()) std::printf("  %s\n", r.modulus.c_str());
        std::fflush(stdout);
        walls[mixed].push_back(r.wall);
        others[mixed].push_back(other / r.wall);
      }
    }
    if (walls.count(false) != 0 && walls.count(true) != 0) {
      auto mean = [](const std::vector<double>& v) {
        double sum = 0.0;
        for (double x : v) sum += x;
        return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
      };
      const double d = mean(walls[false]), m = mean(walls[true]);
      std::printf("grid %d x %d: default %.2f s, mixed %.2f s (mean of %d): mixed saves %.1f %%\n", n, n, d, m,
                  repeat, 100.0 * (1.0 - m / d));
    }
  }
  return 0;
}
