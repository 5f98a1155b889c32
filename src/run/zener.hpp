#pragma once
// The equivalent medium as a generalized Zener model (standard linear solids
// in parallel), the form a time-domain wave code takes:
//     M(omega) = M_U - sum_j a_j / (1 + i omega tau_j),  tau_j > 0, a_j >= 0,
// relaxed modulus M_R = M_U - sum_j a_j. From the reduced model of a
// quasi-static sweep the modulus has this form exactly: the pencil of the
// projected stiffness and friction (K_r phi = lambda R_r phi, real symmetric)
// gives its relaxation times and strengths. For a wave code it is then
// compressed to a few mechanisms fitted over the band with non-negative
// strengths, so that it stays passive (Im M >= 0) and causal.
#include <complex>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace driver {

struct ZenerModel {
  double unrelaxed = 0.0;     // M_U, Pa
  std::vector<double> tau;    // s, increasing
  std::vector<double> a;      // Pa
  double relaxed() const;     // M_R
  std::complex<double> modulus(double omega) const;
};

// The generalized eigenproblem R phi = nu K phi of two real symmetric
// matrices (row-major, m x m), K positive definite, R positive
// semidefinite: the eigenvalues nu (>= 0) and their vectors, K-orthonormal
// (Phi^T K Phi = I), columns of `phi` (row-major m x m). Cholesky of K and
// Jacobi rotations: every eigenvalue to rounding of the largest. False when
// K is not positive definite.
//
// The pencil of a band: with K = K_r + sigma R_r (sigma = h^2 omega at the
// band's middle) the eigenvalues nu = mu / (1 + sigma mu) of every mode
// relaxing within the band lie within a few decades of 1/sigma, so that each
// is found to full relative accuracy, however far outside the band the
// slowest or fastest mode of the basis is.
bool symmetric_pencil(const std::vector<double>& k, const std::vector<double>& r, std::size_t m,
                      std::vector<double>& nu, std::vector<double>& phi);

// A sum of Debye terms F(omega) = c_U + sum_j c_j / (1 + i omega t_j) (t_j > 0,
// c_j >= 0, c_U > 0; the terms of t_j = 0 folded into c_U) as a compliance;
// its reciprocal as a Zener model (the zeros of F on the negative real axis
// of i omega are the relaxation times, one between each two poles and one
// beyond the last).
ZenerModel zener_from_compliance(double unrelaxed_compliance, const std::vector<double>& t,
                                 const std::vector<double>& c);

// The model compressed to at most `mechanisms` mechanisms fitted over the
// band [omega_lo, omega_hi] to `exact` (relaxation times from a grid of 8 per
// decade a decade beyond the band, strengths non-negative, least squares of
// the relative complex error on 24 frequencies per decade, then the times
// moved off the grid while the misfit falls), and the largest deviation of
// its 1000/Q (relative to the largest 1000/Q of the band, or to
// kLosslessInverseQ when that is smaller: a nearly lossless modulus) and of
// its phase velocity (relative) over the band.
inline constexpr double kLosslessInverseQ = 0.1;
struct CompressedZener {
  ZenerModel model;
  double qinv_deviation = 0.0;
  double velocity_deviation = 0.0;
};
CompressedZener compress_zener(const ZenerModel& exact, double omega_lo, double omega_hi, int mechanisms);
// The same fitted to any curve of the band (a modulus at each omega).
CompressedZener compress_zener(const std::function<std::complex<double>(double)>& modulus, double omega_lo,
                               double omega_hi, int mechanisms);

// Non-negative least squares min |A x - b|, x >= 0 (Lawson and Hanson), A
// row-major rows x cols; from `start` when one is given (x >= 0: its positive
// entries the first passive set), which takes a few steps where the answer
// is near it instead of one step per column from zero.
std::vector<double> nonnegative_least_squares(const std::vector<double>& a, std::size_t rows, std::size_t cols,
                                              const std::vector<double>& b, const std::vector<double>* start = nullptr);

}  // namespace driver
