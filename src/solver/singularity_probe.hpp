#pragma once
// The singularity probe: a fixed pseudo-random right-hand side solved beside
// the load. Its solution shows a factorization that is singular to working
// precision whatever the load: a load may have no component along the null
// mode (and then give a sound solution), this vector always has.
#include <complex>
#include <limits>
#include <vector>

namespace solver {

// Factors without pivoting are trusted only when the solution y of the probe
// v stays below this amplification, ||A|| ||y|| / ||v||: a null pivot left at
// the level of rounding would amplify the probe by about 1 / machine
// epsilon. The bound is a thousand times below the one that makes a solution
// singular (kSingularAmplification), so that the factorization with pivoting
// decides every case near it.
inline const double kProbeAmplification = 1e-6 / std::numeric_limits<double>::epsilon();

// A solution with ||A|| ||z|| / ||b|| beyond this bound (a lower bound of the
// condition number of A) is taken for the amplified rounding error of a
// singular system: 1e-3 / machine epsilon.
inline const double kSingularAmplification = 1e-3 / std::numeric_limits<double>::epsilon();

// The probe of n entries in the unit square (splitmix64), the same on every call.
std::vector<std::complex<double>> probe_vector(int n);

// The probe's solution y of probe v shows no null mode: finite, and
// norm_a ||y|| within kProbeAmplification of ||v|| (the probe's own size,
// whatever the load's).
bool probe_sound(double norm_a, const std::vector<std::complex<double>>& y, const std::vector<std::complex<double>>& v);

}  // namespace solver
