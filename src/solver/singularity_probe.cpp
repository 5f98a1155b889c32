/*
 * Builds the fixed pseudo-random probe right-hand side and judges its solution. probe_vector
 * restarts its generator on each call, so every factorization sees the same vector for a given
 * length. probe_sound rejects a probe solution that is non-finite or amplified.
 */
#include "solver/singularity_probe.hpp"

#include <cstdint>

#include "solver/dense_vectors.hpp"

namespace solver {

std::vector<std::complex<double>> probe_vector(int n) {
  std::vector<std::complex<double>> v(static_cast<std::size_t>(n));
  std::uint64_t state = 0x2545f4914f6cdd1dULL;
  auto next = [&] {
    std::uint64_t x = (state += 0x9e3779b97f4a7c15ULL);
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    x ^= x >> 31;
    // The top 53 bits become a double in [0, 1), then mapped onto [-1, 1).
    return static_cast<double>(x >> 11) * 0x1.0p-53 * 2.0 - 1.0;
  };
  for (std::complex<double>& c : v) c = std::complex<double>(next(), next());
  return v;
}

bool probe_sound(double norm_a, const std::vector<std::complex<double>>& y, const std::vector<std::complex<double>>& v) {
  if (!all_finite(y)) return false;
  return norm_a * norm_inf(y) <= kProbeAmplification * norm_inf(v);
}

}  // namespace solver
