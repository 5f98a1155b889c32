// The grid resolution of the fluid-pressure diffusion. A slow wave of the
// three-phase medium is diffusive at the frequencies of the tests: its
// slowness s has Im(s) close to -Re(s) (a pure diffusion has s proportional
// to sqrt(-i)), and its amplitude falls by e over delta = v / omega =
// sqrt(2 D / omega), D its diffusivity. That is the thickness of the
// boundary layers of the pressure at the layer interfaces and at the loaded
// edge, which the elements must follow for the readings to converge.
//
// Only the diffusive waves count: |Im(s)| >= 0.9 Re(s). The compressional and
// shear modes of a phase that nearly vanishes (solid 3 with s3 = 1e-6 in the
// shaley-sand model) are slow but weakly damped at these frequencies
// (|Im(s)| / Re(s) of 0.4 at 100 Hz, 0.05 at 1 kHz): they are carried by a
// phase that holds no energy of the test and leave the readings converged.
#include "experiment/resolution.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>

#include "planewave/plane_waves.hpp"
#include "support/constants.hpp"

namespace driver {

// Calibrated on the permafrost example at 10 Hz (README): with 0.66, 1.3 and
// 2.6 elements per boundary layer 1000/Q is 13 %, 3 % and 0.6 % from that
// of 5.3 elements.
const double kElementsPerDiffusionLength = 3.0;

namespace {

constexpr double kDiffusive = 0.9;  // |Im(s)| / Re(s) of a wave that counts

}  // namespace

double cell_diffusion_length(int j, int k, double omega, const rockphysics::ElasticCoefficients& elastic,
                             const rockphysics::InertialCoefficients& inertial) {
  std::complex<double> sp[3], ss[2];
  planewave::cell_slownesses(inertial, elastic, j, k, omega, sp, ss);
  double delta = std::numeric_limits<double>::infinity();
  for (const std::complex<double>& s : {sp[0], sp[1], sp[2], ss[0], ss[1]}) {
    if (!(s.real() > 0.0) || !(std::abs(s.imag()) >= kDiffusive * s.real())) continue;
    delta = std::min(delta, 1.0 / (s.real() * omega));
  }
  return delta;
}

DiffusionLength smallest_diffusion_length(int nx, int ny, double omega,
                                          const rockphysics::ElasticCoefficients& elastic,
                                          const rockphysics::InertialCoefficients& inertial) {
  DiffusionLength d{std::numeric_limits<double>::infinity(), 0, 0};
  // a cell equal to the one computed before it can only tie with it: the
  // first cell of the smallest length is kept
  planewave::WaveInputs computed{};
  bool any_computed = false;
  for (int k = 1; k <= ny; ++k) {
    for (int j = 1; j <= nx; ++j) {
      const planewave::WaveInputs inputs = planewave::wave_inputs(inertial, elastic, j, k);
      if (any_computed && inputs == computed) continue;
      computed = inputs;
      any_computed = true;
      const double delta = cell_diffusion_length(j, k, omega, elastic, inertial);
      if (delta < d.delta) d = {delta, j, k};
    }
  }
  return d;
}

bool warn_if_unresolved(const std::string& program, double frec, double h, int nx, int ny, int refine,
                        bool converging, const rockphysics::ElasticCoefficients& elastic,
                        const rockphysics::InertialCoefficients& inertial, std::ostream& err,
                        bool offer_converge) {
  const DiffusionLength d = smallest_diffusion_length(nx, ny, support::kTwoPi * frec, elastic, inertial);
  if (!std::isfinite(d.delta)) return false;
  const double element = h / refine;
  if (d.delta >= kElementsPerDiffusionLength * element) return false;
  // The refinement that puts kElementsPerDiffusionLength elements across delta.
  const double wanted = std::ceil(kElementsPerDiffusionLength * h / d.delta);
  char text[640];
  if (wanted > 1024.0) {
    std::snprintf(text, sizeof text,
                  "%s: warning: at %.6g Hz the slow (diffusive) waves decay over delta = %.3g m (cell (%d,%d)), "
                  "%.3g cells of this grid: 1000/Q and the modulus may be far from converged, and no refinement "
                  "up to --refine 1024 resolves it; --graded does, with elements this thin only where the boundary "
                  "layers are\n",
                  program.c_str(), frec, d.delta, d.j, d.k, d.delta / h);
  } else {
    const int k = static_cast<int>(wanted);
    std::snprintf(text, sizeof text,
                  "%s: warning: at %.6g Hz the slow (diffusive) waves decay over delta = %.3g m (cell (%d,%d)), "
                  "%.3g cells of this grid, %.3g elements%s: below %g elements 1000/Q may be more than about 1 %% "
                  "from converged; --refine %d (a grid of %lld x %lld elements) resolves it%s, and --graded "
                  "resolves it at every frequency of the run with elements this thin only where the boundary "
                  "layers are\n",
                  program.c_str(), frec, d.delta, d.j, d.k, d.delta / h, d.delta / element,
                  converging ? " at --max-refine" : "", kElementsPerDiffusionLength, k,
                  static_cast<long long>(nx) * k, static_cast<long long>(ny) * k,
                  offer_converge ? ", or check with --converge 0.01" : "");
  }
  err << text;
  return true;
}

}  // namespace driver
