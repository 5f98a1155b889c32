#pragma once
// Stationary Gaussian random field with a von Karman correlation, made by
// spectral synthesis: white noise filtered by the square root of the power
// spectrum.
//
// Convention (lengths in metres, wavenumbers k in rad/m, correlation lengths
// a_x, a_y, Hurst exponent nu in (0, 1]):
//
//   power spectrum   P(kx, ky) ~ (1 + kx^2 a_x^2 + ky^2 a_y^2)^-(nu + 1)
//   autocorrelation  C(x, y)   = 2^(1-nu) / Gamma(nu) * s^nu K_nu(s),
//                    s = sqrt((x/a_x)^2 + (y/a_y)^2)
//
// (the two are a 2D Fourier pair; K_nu is the modified Bessel function of the
// second kind). nu = 1/2 gives the exponential correlation exp(-s). Well above
// 1/a the spectrum falls as k^-2(nu+1): the field is self-affine with Hurst
// exponent nu, its graph a surface of fractal dimension 3 - nu. Below the
// cell scale nothing is represented: the field is band-limited at the grid's
// Nyquist wavenumber pi/h.
#include <cstdint>

#include "support/cell_array.hpp"

namespace fractal {

// Size of the periodic grid on which the field is synthesised. The FFT makes
// the field periodic, so the sample (n cells) is embedded in a larger grid of
// m >= 2n cells: two cells of the sample are then never closer through the
// periodic wrap-around than directly. When the correlation length is a
// sizeable part of the sample, m grows up to 4n so that a cell's periodic
// images lie at least three correlation lengths away. m has no prime factor
// above 7 (fast transforms).
struct SynthesisGrid {
  int mx = 0;
  int my = 0;
};
SynthesisGrid synthesis_grid(int nx, int ny, double corr_x_cells, double corr_y_cells);

// The smallest number >= n with no prime factor above 7.
long long fft_size_at_least(long long n);

// An nx x ny field of zero mean and unit standard deviation (over the cells of
// the sample; a field without variation, e.g. a single cell, is all zero),
// cell (j, k) at the centre of the cell. Correlation lengths in cells.
// Throws Failure (kStatusNoMemory) when the synthesis grid cannot be indexed.
support::CellArray<double> von_karman_field(int nx, int ny, double corr_x_cells, double corr_y_cells,
                                            double hurst, std::uint64_t seed);

}  // namespace fractal
