#include "fractal/von_karman.hpp"

#include <fftw3.h>
#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <numbers>
#include <string>
#include <type_traits>
#include <vector>

#include "fractal/normal_source.hpp"
#include "support/stage_clock.hpp"
#include "support/stop.hpp"

namespace fractal {

namespace {

struct FreeBuffer {
  void operator()(double* p) const { std::free(p); }
};

// The synthesis array: large (16 bytes per cell of the synthesis grid) and
// written once from end to end, so it is asked to be backed by huge pages,
// which saves most of the cost of first touching it.
std::unique_ptr<double, FreeBuffer> synthesis_buffer(std::size_t count, const SynthesisGrid& grid) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const std::size_t bytes = (count * sizeof(double) + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, bytes);
  if (p == nullptr) {
    char gb[32];
    std::snprintf(gb, sizeof gb, "%.3g", static_cast<double>(bytes) / 1.0e9);
    throw support::Failure{support::kStatusNoMemory, "not enough memory for the synthesis grid of " +
                                                         std::to_string(grid.mx) + " x " + std::to_string(grid.my) +
                                                         " cells (" + gb + " GB)"};
  }
  ::madvise(p, bytes, MADV_HUGEPAGE);  // advice only: failure is harmless
  return std::unique_ptr<double, FreeBuffer>(static_cast<double*>(p));
}

struct FftwPlanDestroy {
  void operator()(fftw_plan p) const { fftw_destroy_plan(p); }
};
using PlanHandle = std::unique_ptr<std::remove_pointer_t<fftw_plan>, FftwPlanDestroy>;

// FFTW_ESTIMATE: the plan depends only on the sizes, not on timings taken at
// run time, so the same build computes the same transform every time.
// FFTW_NO_SIMD: FFTW would otherwise pick vector kernels after the processor
// it runs on, and two machines would round differently in the last bits.
constexpr unsigned kPlanFlags = FFTW_ESTIMATE | FFTW_NO_SIMD;

// Wavenumber of Fourier index i on a periodic grid of m cells, in rad per
// cell: indices above m/2 stand for the negative wavenumbers.
double wavenumber(std::size_t i, std::size_t m) {
  const double signed_index = i <= m / 2 ? static_cast<double>(i) : static_cast<double>(i) - static_cast<double>(m);
  return 2.0 * std::numbers::pi * signed_index / static_cast<double>(m);
}

}  // namespace

long long fft_size_at_least(long long n) {
  for (long long m = std::max(n, 1LL);; ++m) {
    long long r = m;
    for (long long p : {2LL, 3LL, 5LL, 7LL})
      while (r % p == 0) r /= p;
    if (r == 1) return m;
  }
}

SynthesisGrid synthesis_grid(int nx, int ny, double corr_x_cells, double corr_y_cells) {
  auto extent = [](int n, double corr_cells) {
    const double n_d = static_cast<double>(n);
    const double wanted = std::min(4.0 * n_d, n_d + 3.0 * std::ceil(corr_cells));
    const long long target = std::max(2LL * n, static_cast<long long>(wanted));
    return fft_size_at_least(target);
  };
  const long long mx = extent(nx, corr_x_cells);
  const long long my = extent(ny, corr_y_cells);
  // FFTW takes the sizes as int; the in-place real transform holds
  // my * 2 * (mx/2 + 1) values.
  if (mx > INT_MAX - 2 || my > INT_MAX || static_cast<double>(my) * static_cast<double>(mx + 2) > 9.0e15) {
    throw support::Failure{support::kStatusNoMemory,
                           "a grid of " + std::to_string(nx) + " x " + std::to_string(ny) +
                               " cells is too large for the spectral synthesis (padded to " +
                               std::to_string(mx) + " x " + std::to_string(my) + ")"};
  }
  return {static_cast<int>(mx), static_cast<int>(my)};
}

support::CellArray<double> von_karman_field(int nx, int ny, double corr_x_cells, double corr_y_cells,
                                            double hurst, std::uint64_t seed) {
  support::StageClock clock;
  const SynthesisGrid grid = synthesis_grid(nx, ny, corr_x_cells, corr_y_cells);
  const auto mx = static_cast<std::size_t>(grid.mx);
  const auto my = static_cast<std::size_t>(grid.my);
  // In-place real-to-complex layout: each row of mx reals is stored in
  // 2 * (mx/2 + 1) doubles, room for its mx/2 + 1 complex coefficients.
  const std::size_t half = mx / 2 + 1;
  const std::size_t stride = 2 * half;

  const auto buffer = synthesis_buffer(my * stride, grid);
  double* re = buffer.get();
  auto* co = reinterpret_cast<fftw_complex*>(re);

  // Plans first: planning may use the array as scratch.
  const PlanHandle forward(fftw_plan_dft_r2c_2d(grid.my, grid.mx, re, co, kPlanFlags));
  const PlanHandle backward(fftw_plan_dft_c2r_2d(grid.my, grid.mx, co, re, kPlanFlags));
  if (!forward || !backward) throw std::bad_alloc();
  clock.lap("fractal plans");

  // White noise over the whole periodic grid, row by row (y outer, x inner),
  // so the seed fixes every value.
  NormalSource noise(seed);
  for (std::size_t iy = 0; iy < my; ++iy) {
    double* row = re + iy * stride;
    for (std::size_t ix = 0; ix < mx; ++ix) row[ix] = noise.next();
  }
  clock.lap("fractal white noise");
  fftw_execute(forward.get());
  clock.lap("fractal forward transform");

  // Filter by sqrt(P) = (1 + kx^2 a_x^2 + ky^2 a_y^2)^-((nu+1)/2), wavenumbers
  // in rad per cell and correlation lengths in cells. The spectrum is written
  // with the factor s^2 (s = the larger correlation length, at least one cell)
  // taken out, (1/s^2 + (kx a_x/s)^2 + (ky a_y/s)^2), which changes only the
  // overall scale and keeps the arithmetic finite for any correlation length.
  // The mean (k = 0) is dropped: the field is standardised below anyway.
  const double s = std::max({corr_x_cells, corr_y_cells, 1.0});
  const double ax = corr_x_cells / s;
  const double ay = corr_y_cells / s;
  const double base = 1.0 / (s * s);
  const double exponent = -0.5 * (hurst + 1.0);
  std::vector<double> tx(half);
  for (std::size_t ix = 0; ix < half; ++ix) {
    const double kx_ax = wavenumber(ix, mx) * ax;
    tx[ix] = kx_ax * kx_ax;
  }
  for (std::size_t iy = 0; iy < my; ++iy) {
    const double ky_ay = wavenumber(iy, my) * ay;
    const double ty = base + ky_ay * ky_ay;
    fftw_complex* row = co + iy * half;
    for (std::size_t ix = 0; ix < half; ++ix) {
      const double f = std::pow(ty + tx[ix], exponent);
      row[ix][0] *= f;
      row[ix][1] *= f;
    }
  }
  co[0][0] = 0.0;
  co[0][1] = 0.0;
  clock.lap("fractal spectral filter");
  fftw_execute(backward.get());
  clock.lap("fractal inverse transform");

  // The sample is the corner j = 1..nx, k = 1..ny of the periodic grid,
  // standardised over its own cells.
  support::CellArray<double> z(nx, ny);
  double sum = 0.0;
  for (int k = 1; k <= ny; ++k) {
    const double* row = re + static_cast<std::size_t>(k - 1) * stride;
    for (int j = 1; j <= nx; ++j) {
      z(j, k) = row[j - 1];
      sum += row[j - 1];
    }
  }
  const double cells = static_cast<double>(z.size());
  const double mean = sum / cells;
  double squares = 0.0;
  for (std::size_t i = 0; i < z.size(); ++i) {
    const double d = z.data()[i] - mean;
    squares += d * d;
  }
  const double sd = std::sqrt(squares / cells);
  // A variation at the level of the rounding of the values is no variation:
  // scaling it up would give a field of rounding noise.
  double largest = 0.0;
  for (std::size_t i = 0; i < z.size(); ++i) largest = std::max(largest, std::abs(z.data()[i]));
  const bool varies = std::isfinite(sd) && sd > 1e-12 * largest;
  for (std::size_t i = 0; i < z.size(); ++i) {
    double& v = z.data()[i];
    v = varies ? (v - mean) / sd : 0.0;
  }
  clock.lap("fractal crop and standardise");
  return z;
}

}  // namespace fractal
