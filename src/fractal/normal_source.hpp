#pragma once
// Standard normal deviates that are the same for the same seed on every
// machine running the same build.
//
// The engine is std::mt19937_64, whose output sequence the C++ standard fixes
// for a given seed. The standard library's normal distribution is not used:
// its algorithm is left to each library, so the same seed would give
// different fields with different compilers. The transform here is
// Marsaglia's polar method on 53-bit uniforms, written out so that its
// arithmetic is fixed.
#include <cstdint>
#include <random>

namespace fractal {

class NormalSource {
 public:
  explicit NormalSource(std::uint64_t seed) : engine_(seed) {}

  // The next deviate of zero mean and unit variance.
  double next();

 private:
  double uniform_pm1();  // uniform in [-1, 1) on a 2^-52 lattice

  std::mt19937_64 engine_;
  double spare_ = 0.0;
  bool has_spare_ = false;
};

}  // namespace fractal
