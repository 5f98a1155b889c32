// Sparse solve benchmark: assembles the compressibility-test system of a
// two-layer sample on square grids of 60 and 140 cells per side (or those
// named) and solves it in three ways, printing for each the stage times of
// the solve (reduction, ordering, analysis, factorization, solution), the
// factor statistics (entries, operations), the peak resident memory of the
// process so far, and how far its solution is from the first one:
//   general   the library's minimum-degree ordering (no grid shape given),
//             double precision;
//   grid      nested dissection of the grid, double precision (the default
//             of the programs);
//   mixed     nested dissection of the grid, single-precision factors with
//             refinement in double precision (--mixed-precision).
//
// Run:  ./bench_solver                  (60 and 140, all three ways)
//       ./bench_solver 140              (one grid)
//       ./bench_solver 140 grid mixed   (one grid, some ways)
//
// The system is the solver tests' fixture (tests/helpers/element_system.hpp).
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "fem/grid_ordering.hpp"
#include "helpers/element_system.hpp"
#include "solver/sparse_solver.hpp"

namespace {

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

struct Way {
  const char* name;
  bool grid;
  bool mixed;
};

void run(int cells, const std::vector<Way>& ways) {
  const int nx = cells, ny = cells;
  const testing_support::ElementSystem element =
      testing_support::two_layer_element_system(nx, ny, {fem::TestKind::Compressibility, false}, 1.0e8);
  const fem::YaleSystem& system = element.system;
  std::printf("grid %d x %d: %d unknowns, %lld stored entries\n", nx, ny, system.n, system.stored());
  std::fflush(stdout);
  std::vector<std::complex<double>> first;
  for (const Way& way : ways) {
    std::printf(" %s:\n", way.name);
    std::fflush(stdout);
    solver::SolverOptions options;
    if (way.grid) options.pivot_order = fem::grid_pivot_order(nx, ny);
    options.mixed_precision = way.mixed;
    std::vector<std::complex<double>> z;
    const auto t0 = std::chrono::steady_clock::now();
    const std::unique_ptr<solver::SparseSolver> s = solver::make_solver(options);
    solver::Outcome out = s->analyse(system, element.prescribed);
    if (out.status == solver::Outcome::Status::Ok) out = s->factorize(system);
    if (out.status == solver::Outcome::Status::Ok) out = s->solve(system, z);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fflush(stderr);
    double difference = 0.0, size = 0.0;
    if (first.empty()) {
      first = z;
    } else {
      for (std::size_t i = 0; i < z.size(); ++i) {
        difference += std::norm(z[i] - first[i]);
        size += std::norm(first[i]);
      }
    }
    std::printf("  solve %.2f s, status %d, flag %lld, symmetric %d, peak memory %.0f MB", wall,
                static_cast<int>(out.status), out.flag, out.symmetric ? 1 : 0, peak_rss_mb());
    if (size > 0.0) std::printf(", |z - z(%s)| / |z(%s)| = %.2e", ways[0].name, ways[0].name, std::sqrt(difference / size));
    std::printf("\n");
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // the solver reports its stages on the error stream when asked to
  setenv("ROCKFEM_STAGE_TIMES", "1", 0);
  const Way all[] = {{"general", false, false}, {"grid", true, false}, {"mixed", true, true}};
  std::vector<int> grids;
  std::vector<Way> ways;
  for (int i = 1; i < argc; ++i) {
    bool named = false;
    for (const Way& w : all) {
      if (std::strcmp(argv[i], w.name) == 0) {
        ways.push_back(w);
        named = true;
      }
    }
    if (!named) grids.push_back(std::atoi(argv[i]));
  }
  if (grids.empty()) grids = {60, 140};
  if (ways.empty()) ways.assign(std::begin(all), std::end(all));
  for (int cells : grids) run(cells, ways);
  return 0;
}
