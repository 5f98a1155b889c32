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
// The cell coefficients are constants of the magnitude the constitutive model
// gives for a water-saturated frozen sandstone (the lower layer half as stiff);
// the solver's work depends on the grid, not on these values.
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

#include "fem/global_sist.hpp"
#include "fem/numbering.hpp"
#include "solver/sparse_solver.hpp"

namespace {

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

fem::YaleSystem assemble(int nx, int ny) {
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
  return system;
}

struct Way {
  const char* name;
  bool grid;
  bool mixed;
};

void run(int cells, const std::vector<Way>& ways) {
  const int nx = cells, ny = cells;
  const fem::YaleSystem system = assemble(nx, ny);
  std::printf("grid %d x %d: %d unknowns, %lld stored entries\n", nx, ny, system.n, system.stored());
  std::fflush(stdout);
  std::vector<std::complex<double>> first;
  for (const Way& way : ways) {
    std::printf(" %s:\n", way.name);
    std::fflush(stdout);
    solver::SolverOptions options;
    if (way.grid) {
      options.nx = nx;
      options.ny = ny;
    }
    options.mixed_precision = way.mixed;
    std::vector<std::complex<double>> z;
    const auto t0 = std::chrono::steady_clock::now();
    const std::unique_ptr<solver::SparseSolver> s = solver::make_solver(options);
    solver::Outcome out = s->analyse(system);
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
