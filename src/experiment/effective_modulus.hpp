#pragma once
// The effective modulus of the sample from the displacement of its top edge
// under the unit applied stress, with velocity, Q and 1000/Q, its trace lines
// and result files.
#include <complex>
#include <ostream>
#include <vector>

#include "experiment/profile.hpp"
#include "fem/element_sizes.hpp"
#include "fem/numbering.hpp"

namespace driver {

using cplx = std::complex<double>;

// Effective plane-wave modulus from one measure D of the change of the sample
// area (compressibility test): strain D / sample_area, modulus -1/strain.
struct CompressibilityResult {
  cplx mstar;       // p33, Pa
  double q_fe;      // Re / Im of mstar
  double qinv_fe;   // 1000 / Q
  double vel_fe;    // 1 / Re(1/v), v = sqrt(mstar / rob_med), m/s
};
CompressibilityResult compressibility_modulus(cplx deltavol, double sample_area, double rob_med);

// The shear test keeps its velocity and Q in single precision: the trace and
// the result files print them with the nine digits of a single-precision
// value, and 1000/Q is formed from the rounded Q.
struct ShearResult {
  cplx ctita;     // mean top displacement over the sample height (tangent of the shear angle)
  cplx cmu;       // shear modulus, Pa (imaginary part <= 1e-14 in magnitude set to 0)
  float vel_fe;   // Re(sqrt(cmu / rob_med)), m/s, single precision
  float q_fe;     // Re / Im of cmu (infinite when lossless), single precision
  double qinv_fe; // 1000 / Q
};
ShearResult shear_modulus(const std::vector<cplx>& z, const fem::DofMap& xnod, const fem::ElementSizes& sizes,
                          double rob_med);
inline ShearResult shear_modulus(const std::vector<cplx>& z, const fem::DofMap& xnod, int nx, int ny, double h,
                                 double rob_med) {
  return shear_modulus(z, xnod, fem::ElementSizes::uniform(nx, ny, h), rob_med);
}

// What the effective-modulus step needs besides the solution.
struct ModulusInputs {
  int nx, ny;
  double h, sample_length;
  double rob_med;
  double s1, s3;          // solid fractions of the last cell, weighting the two area changes
  double phi_layer_1;     // water proportion of layer 1 (first column of the result files)
  const fem::ElementSizes* sizes = nullptr;  // the element sizes of a graded mesh (none: uniform of side h)
};

// The results of a cycle, for the files written after the step (the sweep
// records of comptest_mass, the sweep table).
struct CycleSummary {
  // compressibility test: from deltavol1 (solid 1), deltavol3 (solid 3), deltavol (weighted)
  CompressibilityResult deltavol1{}, deltavol3{}, weighted{};
  ShearResult shear{};  // shear test
};

// Runs the step: trace on `out`, result lines to the velocity and 1000/Q files.
// A modulus, velocity, Q or 1000/Q that is not a finite number (but the
// infinite Q of a lossless sample) ends the run with status 3 before its
// block is written; a negative real modulus, whose wave does not propagate,
// has an infinite phase velocity and ends the run that way too.
CycleSummary effective_modulus(const Profile& profile, const std::vector<cplx>& z, const fem::DofMap& xnod,
                               const ModulusInputs& in, std::ostream& out, std::ostream& velocity_file,
                               std::ostream& inverse_q_file);

}  // namespace driver
