// Assembly benchmark: numbering, pattern build and one value assembly of the
// global system on square grids of 60, 140 and 280 cells per side, with the
// memory of the system arrays.
//
// Run:  ./bench_assembly            (all three grids)
//       ./bench_assembly 140        (one grid)
//
// The pattern (ia, ja and the avec position of every element entry) is built
// once per run; each frequency only clears avec and scatter-adds the element
// matrices. Both steps should grow linearly with the number of cells.
//
// The grids run twice. Round 1 allocates everything fresh, as a program run
// does; round 2 reuses the memory round 1 released, which isolates the
// computation from the cost of first touching pages (large on some virtual
// machines).
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "fem/global_system.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Wall time, user and system processor time and minor page faults of a stage.
// On a virtual machine the first touch of fresh memory can cost more than the
// computation; it shows as system time and page faults.
struct Meter {
  Clock::time_point t0 = Clock::now();
  rusage r0 = usage();
  static rusage usage() {
    rusage r;
    getrusage(RUSAGE_SELF, &r);
    return r;
  }
  static double sec(const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); }
  double wall() const { return std::chrono::duration<double>(Clock::now() - t0).count(); }
  void print(const char* label) const {
    const rusage r1 = usage();
    std::printf("  %-28s wall %8.4f s  user %8.4f s  sys %8.4f s  page faults %7ld\n", label, wall(),
                sec(r1.ru_utime) - sec(r0.ru_utime), sec(r1.ru_stime) - sec(r0.ru_stime),
                r1.ru_minflt - r0.ru_minflt);
  }
};

template <class T, class A>
long long bytes(const std::vector<T, A>& v) {
  return static_cast<long long>(v.size() * sizeof(T));
}

// Coefficients of a sandstone-like frame with mild cell-to-cell variation.
void fill_coefficients(int nx, int ny, rockphysics::ElasticCoefficients& e, rockphysics::InertialCoefficients& p) {
  for (int k = 1; k <= ny; ++k) {
    for (int j = 1; j <= nx; ++j) {
      const double f = 1 + 0.2 * std::sin(0.37 * j + 0.91 * k);
      e.xlamce1_m(j, k) = 1.1e10 * f;
      e.xlamce3_m(j, k) = 7.3e9 * f;
      e.xne1_m(j, k) = 9.7e9 * f;
      e.xne3_m(j, k) = 3.1e9 * f;
      e.xne13_m(j, k) = 4.4e8 * f;
      e.b1e_m(j, k) = 2.2e9 * f;
      e.b2e_m(j, k) = 1.3e9 * f;
      e.xme_m(j, k) = 5.9e9 * f;
      e.d3e_m(j, k) = 6.1e8 * f;
      p.p11_e(j, k) = 2150 * f;
      p.p12_e(j, k) = -31 * f;
      p.p13_e(j, k) = -12 * f;
      p.p22_e(j, k) = 5200 * f;
      p.p23_e(j, k) = -8 * f;
      p.p33_e(j, k) = 910 * f;
      p.b11(j, k) = 3.7e6 * f;
      p.b12(j, k) = 1.9e7 * f;
      p.b22(j, k) = 6.2e8 * f;
    }
  }
}

void run_grid(int nx) {
  const int ny = nx;
  const double h = 0.1 / ny;
  const double omega = 2 * std::numbers::pi * 30;

  rockphysics::ElasticCoefficients elastic(nx, ny);
  rockphysics::InertialCoefficients inertial(nx, ny);
  fill_coefficients(nx, ny, elastic, inertial);

  const fem::ElementVariant variant{fem::TestKind::Compressibility, true};
  std::printf("grid %d x %d\n", nx, ny);

  Meter m;
  fem::DofMap xnod(nx, ny);
  fem::global_numbering(nx, ny, xnod);
  m.print("numbering");

  m = Meter();
  const fem::YalePattern pattern = fem::build_yale_pattern(xnod);
  const double t_pattern = m.wall();
  m.print("pattern");

  fem::YaleSystem system;
  m = Meter();
  fem::assemble_global_system(omega, h, xnod, pattern, elastic, inertial, variant, system);
  const double t_values = m.wall();
  m.print("values (first frequency)");

  // a second frequency: the system arrays are in place already
  m = Meter();
  fem::assemble_global_system(2 * omega, h, xnod, pattern, elastic, inertial, variant, system);
  const double t_values2 = m.wall();
  m.print("values (next frequency)");

  const long long cells = static_cast<long long>(nx) * ny;
  const long long total = bytes(system.ia) + bytes(system.ja) + bytes(system.avec) + bytes(system.rhs_m) +
                          bytes(pattern.offset);
  std::printf("  cells %lld, unknowns %d, stored entries %lld (%.2f per row; 254 nx ny + 65 (nx + ny) + 16 = %lld)\n",
              cells, system.n, system.stored(), static_cast<double>(system.stored()) / system.n,
              fem::stored_entries(nx, ny));
  std::printf("  pattern + values (first frequency) %.4f s; next frequency %.2f us per cell\n", t_pattern + t_values,
              1e6 * t_values2 / static_cast<double>(cells));
  std::printf("  bytes: ia %lld, ja %lld, avec %lld, rhs_m %lld, offset %lld; total %lld (%.1f MB)\n",
              bytes(system.ia), bytes(system.ja), bytes(system.avec), bytes(system.rhs_m), bytes(pattern.offset), total,
              static_cast<double>(total) / (1024.0 * 1024.0));
  std::printf("         (ja and avec sized to 50 entries per row would take %lld)\n",
              50LL * system.n * static_cast<long long>(sizeof(std::int32_t) + sizeof(fem::cplx)));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> grids = {60, 140, 280};
  if (argc > 1) {
    grids.clear();
    for (int a = 1; a < argc; ++a) grids.push_back(std::atoi(argv[a]));
  }
  // Keep freed memory in the process, so that the second round runs in pages
  // that have been touched before and shows the cost of the computation alone.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, -1);
  for (int round = 1; round <= 2; ++round) {
    std::printf("==== round %d: %s\n", round,
                round == 1 ? "fresh memory (first touch of every page included)" : "memory reused from round 1");
    for (int nx : grids) run_grid(nx);
  }
  return 0;
}
