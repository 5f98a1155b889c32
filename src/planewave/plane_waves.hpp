#pragma once
#include <array>
#include <cstdint>
#include <ostream>

#include "planewave/complex_helpers.hpp"
#include "rockphysics/coefficients.hpp"

namespace planewave {

struct PlaneWaveTrace {
  bool quality_factor_lines;  // velocity lines with coef_q1... coef_qs2 (shear-test layout)
};

// Phase velocities (m/s) of the plane waves of one cell.
struct CellVelocities {
  double vp[3];  // compressional waves vp1, vp2, vp3
  double vs[2];  // shear waves vs1, vs2
};

// Velocities and attenuations of the three compressional and two shear plane
// waves of every cell (k outer, j inner) at angular frequency omega; prints
// cell (1,1), stops with 2000..2004 on a velocity that is not a finite
// positive number. Returns the velocities of cell (1,1).
CellVelocities plane_wave_velocities(int nx, int ny, double omega, const rockphysics::InertialCoefficients& inertial,
                const rockphysics::ElasticCoefficients& elastic, const PlaneWaveTrace& trace,
                std::ostream& out);

// The complex slownesses (s/m, principal roots of the eigenvalues of
// E^-1 A, in eigenvalue order) of the compressional and shear waves of cell
// (j, k) at angular frequency omega; the phase velocity of a wave is 1/Re(s).
void cell_slownesses(const rockphysics::InertialCoefficients& inertial, const rockphysics::ElasticCoefficients& elastic,
                     int j, int k, double omega, cplx (&slowness_p)[3], cplx (&slowness_s)[2]);

// The eighteen coefficients cell_slownesses reads for cell (j, k), bit for
// bit: two cells whose inputs are equal have the same waves (a layer of one
// material is computed once per run of equal cells).
using WaveInputs = std::array<std::uint64_t, 18>;
WaveInputs wave_inputs(const rockphysics::InertialCoefficients& inertial,
                       const rockphysics::ElasticCoefficients& elastic, int j, int k);

// The step of plane_wave_velocities after the eigenvalues of one cell, from the complex
// slownesses of its compressional (vp1..vp3) and shear (vs1, vs2) waves:
// prints the trace when first_cell, then stops with 2000..2004 on the first
// velocity 1/Re(s) that is not positive.
void report_cell_waves(bool first_cell, double omega, const cplx slowness_p[3], const cplx slowness_s[2],
                       const PlaneWaveTrace& trace, std::ostream& out);

}  // namespace planewave
