// Statistics of generated fields against the von Karman model they are meant
// to follow: the variogram fitted with the closed-form correlation (Bessel
// function K_nu), the ratio of the correlation lengths of an anisotropic
// field, the spectrum fitted for a and nu with its high-wavenumber slope, the
// Gaussian one-point distribution with its clipped fractions, the absence of
// periodic wrap-around between opposite edges of the sample, and the sizes
// of the synthesis grid. Fields of fixed seeds, so the figures (printed) are
// the same on every run; the tolerances leave room for other seeds.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "fractal/normal_source.hpp"
#include "fractal/von_karman.hpp"
#include "fractal/water_proportion.hpp"
#include "support/stop.hpp"

namespace {

using support::CellArray;

// Von Karman autocorrelation at distance u correlation lengths:
// 2^(1-nu)/Gamma(nu) u^nu K_nu(u), 1 at u = 0.
double von_karman_correlation(double u, double nu) {
  if (u <= 0.0) return 1.0;
  return std::pow(2.0, 1.0 - nu) / std::tgamma(nu) * std::pow(u, nu) * std::cyl_bessel_k(nu, u);
}

// Empirical semivariogram along x (dir 0) or y (dir 1) for lags 1..max_lag
// (index 0 unused), gamma(l) = <(z(p + l) - z(p))^2> / 2.
std::vector<double> variogram(const CellArray<double>& z, int dir, int max_lag) {
  std::vector<double> g(static_cast<std::size_t>(max_lag) + 1, 0.0);
  for (int l = 1; l <= max_lag; ++l) {
    double sum = 0.0;
    long long count = 0;
    const int nx = z.nx() - (dir == 0 ? l : 0);
    const int ny = z.ny() - (dir == 1 ? l : 0);
    for (int k = 1; k <= ny; ++k) {
      for (int j = 1; j <= nx; ++j) {
        const double d = dir == 0 ? z(j + l, k) - z(j, k) : z(j, k + l) - z(j, k);
        sum += d * d;
        ++count;
      }
    }
    g[static_cast<std::size_t>(l)] = 0.5 * sum / static_cast<double>(count);
  }
  return g;
}

// Variograms along x and y averaged over fields of `seeds` seeds.
struct Variograms {
  std::vector<double> x, y;
};
Variograms mean_variograms(int n, double ax, double ay, double nu, int max_lag, int seeds,
                           std::uint64_t first_seed = 1001) {
  Variograms mean{std::vector<double>(static_cast<std::size_t>(max_lag) + 1, 0.0),
                  std::vector<double>(static_cast<std::size_t>(max_lag) + 1, 0.0)};
  for (int s = 0; s < seeds; ++s) {
    const auto z = fractal::von_karman_field(n, n, ax, ay, nu, first_seed + static_cast<std::uint64_t>(s));
    const auto gx = variogram(z, 0, max_lag);
    const auto gy = variogram(z, 1, max_lag);
    for (std::size_t l = 1; l < gx.size(); ++l) {
      mean.x[l] += gx[l] / seeds;
      mean.y[l] += gy[l] / seeds;
    }
  }
  return mean;
}

// Least-squares fit of the variogram of a field of unit variance with a
// given Hurst exponent nu, gamma(l) = 1 - s * rho(l/a; nu), over lags
// first_lag..end, weighted by 1/gamma^2 (relative misfits): s in closed form
// for each a, and a by a coarse then a fine search. Returns a; `scale` gets s.
//
// The factor s: the field is band-limited at the cell scale (no wavenumber
// above pi/h), so it lacks the sub-cell part of the variance of a von Karman
// medium sampled at points. That part is correlated over about a cell only:
// from two cells on, the covariance is the von Karman one, and the
// correlation (normalised by the field's own, smaller, variance) is the von
// Karman correlation times s = 1 / (resolved fraction of the variance),
// slightly above 1; the shape, set by a and nu, is unchanged.
double fit_correlation_length(const std::vector<double>& g, double a_guess, int first_lag, double nu,
                              double& scale) {
  auto misfit = [&](double a, double& s) {
    double rr = 0, rd = 0, dd = 0;  // d = 1 - gamma, fitted by s * rho
    for (std::size_t l = static_cast<std::size_t>(first_lag); l < g.size(); ++l) {
      const double r = von_karman_correlation(static_cast<double>(l) / a, nu);
      const double d = 1.0 - g[l];
      const double w = 1.0 / (g[l] * g[l]);
      rr += w * r * r;
      rd += w * r * d;
      dd += w * d * d;
    }
    s = rd / rr;
    return dd - rd * rd / rr;  // weighted residual at the best s
  };
  double best = a_guess;
  double best_misfit = misfit(best, scale);
  auto search = [&](double a_lo, double a_hi, int steps) {
    for (int i = 0; i <= steps; ++i) {
      const double a = a_lo * std::pow(a_hi / a_lo, static_cast<double>(i) / steps);
      double s = 0;
      const double m = misfit(a, s);
      if (m < best_misfit) {
        best_misfit = m;
        best = a;
      }
    }
  };
  search(0.4 * a_guess, 2.5 * a_guess, 80);
  search(best * 0.97, best * 1.03, 60);
  misfit(best, scale);
  return best;
}

struct Fit {
  double a = 0;   // correlation length, cells
  double nu = 0;  // Hurst exponent
};

// Radially binned power spectrum of fields of several seeds: the periodogram
// of each field under a Hann window (which keeps the leakage of the strong
// low wavenumbers away from the weak high ones), averaged over the seeds and
// over rings of |k|. Wavenumbers in rad per cell; bins narrower than the
// spectrum's features, each with its mean |k|, mean power and count.
struct SpectrumBin {
  double k = 0;
  double power = 0;
  double count = 0;
};
std::vector<SpectrumBin> radial_spectrum(int n, double a, double nu, int seeds, int bins) {
  const auto nn = static_cast<std::size_t>(n);
  const std::size_t half = nn / 2 + 1;
  std::vector<double> window(nn);
  for (std::size_t i = 0; i < nn; ++i) {
    const double s = std::sin(std::numbers::pi * (static_cast<double>(i) + 0.5) / n);
    window[i] = s * s;
  }
  std::vector<double> in(nn * nn);
  std::vector<fftw_complex> out(nn * half);
  fftw_plan plan = fftw_plan_dft_r2c_2d(n, n, in.data(), out.data(), FFTW_ESTIMATE);
  std::vector<SpectrumBin> b(static_cast<std::size_t>(bins));
  const double k_max = std::numbers::pi;
  for (int s = 0; s < seeds; ++s) {
    const auto z = fractal::von_karman_field(n, n, a, a, nu, static_cast<std::uint64_t>(3001 + s));
    for (int k = 1; k <= n; ++k)
      for (int j = 1; j <= n; ++j)
        in[static_cast<std::size_t>(k - 1) * nn + static_cast<std::size_t>(j - 1)] =
            z(j, k) * window[static_cast<std::size_t>(j - 1)] * window[static_cast<std::size_t>(k - 1)];
    fftw_execute(plan);
    for (std::size_t iy = 0; iy < nn; ++iy) {
      const double ky = 2.0 * std::numbers::pi * (iy <= nn / 2 ? static_cast<double>(iy) : static_cast<double>(iy) - n) / n;
      for (std::size_t ix = 0; ix < half; ++ix) {
        const double kx = 2.0 * std::numbers::pi * static_cast<double>(ix) / n;
        const double k = std::hypot(kx, ky);
        if (k == 0.0 || k >= k_max) continue;
        const auto bin = static_cast<std::size_t>(k / k_max * bins);
        const fftw_complex& c = out[iy * half + ix];
        b[bin].k += k;
        b[bin].power += c[0] * c[0] + c[1] * c[1];
        b[bin].count += 1;
      }
    }
  }
  fftw_destroy_plan(plan);
  for (SpectrumBin& x : b) {
    if (x.count > 0) {
      x.k /= x.count;
      x.power /= x.count;
    }
  }
  return b;
}

// Whittle fit of P(k) = c (1 + k^2 a^2)^-(nu+1) to the binned periodogram
// over bins with k in [k_lo, k_hi]: the likelihood of periodogram values
// that scatter exponentially about their mean, with c in closed form for
// each (a, nu), and (a, nu) by a coarse then a fine grid search.
Fit fit_spectrum(const std::vector<SpectrumBin>& bins, double k_lo, double k_hi, double a_guess) {
  auto objective = [&](double a, double nu) {
    double n = 0, ratio = 0, logf = 0;
    for (const SpectrumBin& b : bins) {
      if (b.count == 0 || b.k < k_lo || b.k > k_hi) continue;
      const double f = std::pow(1.0 + b.k * b.k * a * a, -(nu + 1.0));
      n += b.count;
      ratio += b.count * b.power / f;
      logf += b.count * std::log(f);
    }
    return n * std::log(ratio / n) + logf;  // -log likelihood at the best c, up to a constant
  };
  Fit best{a_guess, 0.5};
  double best_value = objective(best.a, best.nu);
  auto search = [&](double a_lo, double a_hi, int na, double nu_lo, double nu_hi, int nn) {
    for (int i = 0; i <= na; ++i) {
      const double a = a_lo * std::pow(a_hi / a_lo, static_cast<double>(i) / na);
      for (int q = 0; q <= nn; ++q) {
        const double nu = nu_lo + (nu_hi - nu_lo) * q / nn;
        const double v = objective(a, nu);
        if (v < best_value) {
          best_value = v;
          best = {a, nu};
        }
      }
    }
  };
  search(0.4 * a_guess, 2.5 * a_guess, 40, 0.05, 1.5, 29);
  search(best.a * 0.94, best.a * 1.06, 24, std::max(0.02, best.nu - 0.05), best.nu + 0.05, 20);
  return best;
}

// Least-squares slope of log P against log k over bins with k in [k_lo, k_hi].
double log_log_slope(const std::vector<SpectrumBin>& bins, double k_lo, double k_hi) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const SpectrumBin& b : bins) {
    if (b.count == 0 || b.k < k_lo || b.k > k_hi) continue;
    const double x = std::log(b.k), y = std::log(b.power);
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

}  // namespace

// The variogram along x and along y, fitted with the von Karman form of the
// requested Hurst exponent, gives the requested correlation length (seed to
// seed within about 5 %). A field of another Hurst exponent would not: fitted
// with the requested one, 0.75 nu gives lengths 15-22 % long, 1.3 nu 8-14 %
// short. The spectrum test below fits the exponent itself.
TEST(VonKarmanStatistics, VariogramFollowsTheVonKarmanFormOfTheRequestedCorrelationLength) {
  struct Case {
    double a;   // cells
    double nu;
  };
  const Case cases[] = {{10.0, 0.5}, {8.0, 0.8}, {12.0, 0.3}};
  for (const Case& c : cases) {
    const Variograms g = mean_variograms(512, c.a, c.a, c.nu, static_cast<int>(3 * c.a), 6);
    for (int dir : {0, 1}) {
      double s = 0;
      const double a = fit_correlation_length(dir == 0 ? g.x : g.y, c.a, 2, c.nu, s);
      std::printf("a %g nu %g along %c: fitted a %.3f\n", c.a, c.nu, dir == 0 ? 'x' : 'y', a);
      EXPECT_NEAR(a / c.a, 1.0, 0.10) << "a " << c.a << " nu " << c.nu << " direction " << dir;
    }
  }
}

// An anisotropic field: the correlation length along x (cell index j) three
// times that along y (index k) shows in the variograms of the two directions.
TEST(VonKarmanStatistics, AnisotropicFieldShowsTheRatioOfItsCorrelationLengths) {
  const double ax = 24.0, ay = 8.0, nu = 0.5;
  const Variograms g = mean_variograms(512, ax, ay, nu, 72, 4);
  const std::vector<double> gy(g.y.begin(), g.y.begin() + 25);  // lags up to 3 ay
  double s = 0;
  const double fx = fit_correlation_length(g.x, ax, 2, nu, s);
  const double fy = fit_correlation_length(gy, ay, 2, nu, s);
  std::printf("anisotropic: fitted a_x %.3f a_y %.3f ratio %.3f\n", fx, fy, fx / fy);
  EXPECT_NEAR(fx / ax, 1.0, 0.10);
  EXPECT_NEAR(fy / ay, 1.0, 0.10);
  EXPECT_NEAR((fx / fy) / (ax / ay), 1.0, 0.10);
}

// The power spectrum: the von Karman spectrum c (1 + k^2 a^2)^-(nu+1) fitted
// to the periodogram recovers nu, and well above 1/a (from 8/a to half the
// Nyquist wavenumber) the log-log slope is -2(nu+1). The spectrum pins nu
// much more tightly than the variogram of the same fields, whose (a, nu)
// fits trade one parameter against the other; a, set by the few lowest
// wavenumbers, scatters by 30 % between seeds here and is checked by the
// variogram test above.
TEST(VonKarmanStatistics, SpectrumFitAndHighWavenumberSlope) {
  struct Case {
    double a;  // cells
    double nu;
  };
  const Case cases[] = {{16.0, 0.25}, {16.0, 0.5}, {16.0, 1.0}};
  for (const Case& c : cases) {
    const auto bins = radial_spectrum(512, c.a, c.nu, 2, 400);
    const Fit f = fit_spectrum(bins, 4 * 2 * std::numbers::pi / 512, 0.8 * std::numbers::pi, c.a);
    const double slope = log_log_slope(bins, 8.0 / c.a, 0.5 * std::numbers::pi);
    std::printf("a %g nu %g: spectrum fit a %.3f nu %.3f slope %.3f (expected %.3f)\n", c.a, c.nu, f.a, f.nu, slope,
                -2 * (c.nu + 1));
    EXPECT_NEAR(f.nu / c.nu, 1.0, 0.10) << "a " << c.a << " nu " << c.nu;
    EXPECT_NEAR(slope / (-2 * (c.nu + 1)), 1.0, 0.05) << "a " << c.a << " nu " << c.nu;
  }
}

// Opposite edges of the sample are far apart, not neighbours through the
// periodic wrap-around of the FFT: on a 64 x 64 sample with a correlation
// length of 16 cells, the variogram between the first and the last column
// (63 cells apart) is many times that between neighbours (about 16 times for
// an exponential correlation; 1 if the field wrapped around the sample).
TEST(VonKarmanStatistics, OppositeEdgesAreNotNeighboursThroughTheWrapAround) {
  const Variograms g = mean_variograms(64, 16.0, 16.0, 0.5, 63, 40);
  std::printf("gamma(63)/gamma(1): x %.2f, y %.2f\n", g.x[63] / g.x[1], g.y[63] / g.y[1]);
  EXPECT_GT(g.x[63] / g.x[1], 8.0);
  EXPECT_GT(g.y[63] / g.y[1], 8.0);
}

// One-point distribution: Gaussian, so the clipped fractions are the normal
// tail probabilities of the bounds (in standard deviations from the mean);
// the cells inside the bounds hold mean + std * z exactly.
TEST(WaterProportionStatistics, ClippedFractionsAreTheGaussianTails) {
  fractal::FieldOptions o;
  o.nx = o.ny = 512;
  o.sample_length = 512.0;  // cells of 1 m
  o.corr_x = o.corr_y = 3.0;
  o.hurst = 0.5;
  o.mean = 0.5;
  o.std_dev = 0.1;
  o.min = 0.4;   // mean - 1 std: Phi(-1) = 0.158655 below
  o.max = 0.55;  // mean + 0.5 std: 1 - Phi(0.5) = 0.308538 above
  o.seed = 11;
  const fractal::WaterProportion w = fractal::water_proportion(o);
  const auto z = fractal::von_karman_field(512, 512, 3.0, 3.0, 0.5, 11);
  std::size_t at_min = 0, at_max = 0;
  for (int k = 1; k <= 512; ++k) {
    for (int j = 1; j <= 512; ++j) {
      const double v = w.phi(j, k), expected = 0.5 + 0.1 * z(j, k);
      if (expected < o.min) {
        ASSERT_EQ(v, o.min);
        ++at_min;
      } else if (expected > o.max) {
        ASSERT_EQ(v, o.max);
        ++at_max;
      } else {
        ASSERT_EQ(v, expected);
      }
    }
  }
  const double n = 512.0 * 512.0;
  EXPECT_EQ(w.clipped.below, at_min);
  EXPECT_EQ(w.clipped.above, at_max);
  EXPECT_NEAR(static_cast<double>(w.clipped.below) / n, 0.158655, 0.02);
  EXPECT_NEAR(static_cast<double>(w.clipped.above) / n, 0.308538, 0.02);
  const fractal::FieldSummary s = fractal::summarize(w);
  EXPECT_EQ(s.min, 0.4);
  EXPECT_EQ(s.max, 0.55);
}

// Without clipping the field has exactly the requested mean and standard
// deviation; a field without variation (one cell, or std 0) is the mean.
TEST(WaterProportionStatistics, MeanAndStandardDeviationAreTheRequestedOnes) {
  struct Case {
    int nx, ny;
    double std_dev;
  };
  const Case cases[] = {{100, 60, 0.04}, {7, 1, 0.02}, {1, 1, 0.05}, {8, 8, 0.0}};
  for (const Case& c : cases) {
    fractal::FieldOptions o;
    o.nx = c.nx;
    o.ny = c.ny;
    o.sample_length = 0.1;
    o.corr_x = o.corr_y = 0.01;
    o.hurst = 0.3;
    o.mean = 0.25;
    o.std_dev = c.std_dev;
    const fractal::FieldSummary s = fractal::summarize(fractal::water_proportion(o));
    const double expected_sd = c.nx * c.ny > 1 ? c.std_dev : 0.0;
    EXPECT_NEAR(s.mean, 0.25, 1e-14) << c.nx << " x " << c.ny;
    EXPECT_NEAR(s.std_dev, expected_sd, 1e-14) << c.nx << " x " << c.ny;
    EXPECT_EQ(s.clipped.below + s.clipped.above, 0u);
  }
}

// The normal transform: moments and the probabilities of one and two
// standard deviations, over a million deviates.
TEST(NormalSource, DeviatesAreStandardNormal) {
  fractal::NormalSource source(2024);
  const int n = 1000000;
  double sum = 0, squares = 0, fourth = 0;
  int within1 = 0, within2 = 0;
  for (int i = 0; i < n; ++i) {
    const double z = source.next();
    sum += z;
    squares += z * z;
    fourth += z * z * z * z;
    within1 += std::abs(z) < 1.0;
    within2 += std::abs(z) < 2.0;
  }
  EXPECT_NEAR(sum / n, 0.0, 0.005);
  EXPECT_NEAR(squares / n, 1.0, 0.006);
  EXPECT_NEAR(fourth / n, 3.0, 0.05);  // Gaussian kurtosis
  EXPECT_NEAR(static_cast<double>(within1) / n, 0.682689, 0.002);
  EXPECT_NEAR(static_cast<double>(within2) / n, 0.954500, 0.001);
}

// The periodic synthesis grid: at least twice the sample, and the sample plus
// three correlation lengths up to four times the sample, rounded up to a
// size with no prime factor above 7 (hand-worked cases).
TEST(SynthesisGrid, PaddingAndTransformSizes) {
  const std::pair<long long, long long> sizes[] = {{0, 1}, {1, 1}, {11, 12}, {13, 14}, {17, 18},
                                                   {97, 98}, {4096, 4096}, {4097, 4116}};
  for (const auto& [n, m] : sizes) EXPECT_EQ(fractal::fft_size_at_least(n), m) << n;
  struct Case {
    int n;
    double corr_cells;
    int m;
  };
  const Case cases[] = {
      {16, 1.0, 32},    // twice the sample
      {16, 8.0, 40},    // 16 + 3 * 8
      {16, 100.0, 64},  // at most four times the sample
      {11, 0.5, 24},    // 22 rounded up to 2^3 * 3
      {1, 1.0, 4},
  };
  for (const Case& c : cases) {
    const fractal::SynthesisGrid g = fractal::synthesis_grid(c.n, 5, c.corr_cells, 1.0);
    EXPECT_EQ(g.mx, c.m) << c.n << " cells, correlation " << c.corr_cells;
    EXPECT_EQ(g.my, 10);
  }
  try {
    fractal::synthesis_grid(1 << 30, 4, 1.0, 1.0);
    FAIL() << "a grid of 2^30 cells along x accepted";
  } catch (const support::Failure& f) {
    EXPECT_EQ(f.status, support::kStatusNoMemory);
    EXPECT_NE(std::string(f.what()).find("1073741824 x 4 cells is too large"), std::string::npos) << f.what();
  }
}
