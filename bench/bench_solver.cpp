// Sparse solve benchmark: assembles the compressibility-test system of a
// two-layer sample on square grids of 60, 140 and 280 cells per side and
// solves it once, printing the stage times of the solve (reduction, ordering,
// analysis, factorization, solution), the factor statistics and the peak
// resident memory of the process.
//
// Run:  ./bench_solver            (all three grids)
//       ./bench_solver 140        (one grid)
//
// The cell coefficients are constants of the magnitude the constitutive model
// gives for a water-saturated frozen sandstone (the lower layer half as stiff);
// the solver's work depends on the grid, not on these values.
#include <sys/resource.h>

#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "solver/sparse_solver.hpp"
#include "fem/global_sist.hpp"
#include "fem/numbering.hpp"

namespace {

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void run(int cells) {
  const int nx = cells, ny = cells;
  const double sample_length = 0.2, frequency = 10.0;
  const double h = sample_length / ny, omega = 2.0 * std::numbers::pi * frequency;

  rockphysics::ElasticCoefficients e(nx, ny);
  rockphysics::InertialCoefficients p(nx, ny);
  for (int k = 1; k <= ny; ++k) {
    for (int j = 1; j <= nx; ++j) {
      const double s = k > ny / 2 ? 1.0 : 0.5;
      e.xlamce1_m(j, k) = 3.0e9 * s;
      e.xlamce3_m(j, k) = 1.5e9 * s;
      e.xne1_m(j, k) = 6.0e9 * s;
      e.xne3_m(j, k) = 2.0e9 * s;
      e.xne13_m(j, k) = 4.0e8 * s;
      e.b1e_m(j, k) = 1.2e9 * s;
      e.b2e_m(j, k) = 4.0e8 * s;
      e.xme_m(j, k) = 2.5e9 * s;
      e.d3e_m(j, k) = 3.0e8 * s;
      p.b11(j, k) = 1.0e8;
      p.b12(j, k) = 6.0e7;
      p.b22(j, k) = 1.0e8;
    }
  }
  fem::DofMap xnod(nx, ny);
  fem::global_numbering(nx, ny, xnod);
  const fem::YalePattern pattern = fem::build_yale_pattern(xnod);
  fem::YaleSystem system;
  global_sist(omega, h, xnod, pattern, e, p, fem::ElementVariant{fem::TestKind::Compressibility, false}, system);

  std::printf("grid %d x %d: %d unknowns, %lld stored entries\n", nx, ny, system.n, system.stored());
  std::fflush(stdout);
  std::vector<std::complex<double>> z;
  const auto t0 = std::chrono::steady_clock::now();
  const solver::Outcome out = solver::solve_sparse(system, z);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::fflush(stderr);
  std::printf("  solve %.2f s, status %d, flag %lld, symmetric %d, peak memory %.0f MB\n", wall,
              static_cast<int>(out.status), out.flag, out.symmetric ? 1 : 0, peak_rss_mb());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // the solver reports its stages on the error stream when asked to
  setenv("ROCKFEM_STAGE_TIMES", "1", 0);
  std::vector<int> grids;
  for (int i = 1; i < argc; ++i) grids.push_back(std::atoi(argv[i]));
  if (grids.empty()) grids = {60, 140, 280};
  for (int cells : grids) run(cells);
  return 0;
}
