#pragma once
// Small helpers on the complex vectors of the solve: right-hand sides and
// solutions of the remaining system, one vector per column.
#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace solver {

using Columns = std::vector<std::vector<std::complex<double>>>;

// |re| + |im|: within a factor sqrt(2) of the modulus, and cheap.
inline double abs1(const std::complex<double>& v) { return std::abs(v.real()) + std::abs(v.imag()); }

inline bool finite(const std::complex<double>& v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); }

inline bool all_finite(const std::vector<std::complex<double>>& v) {
  return std::all_of(v.begin(), v.end(), [](const std::complex<double>& c) { return finite(c); });
}

inline double norm_inf(const std::vector<std::complex<double>>& v) {
  double m = 0.0;
  for (const std::complex<double>& c : v) m = std::max(m, abs1(c));
  return m;
}

}  // namespace solver
