#pragma once
#include <ostream>

#include "rockphysics/coefficients.hpp"

namespace planewave {

struct PlaneWaveTrace {
  bool quality_factor_lines;  // velocity lines with coef_q1... coef_qs2 (shear-test layout)
};

// Velocities and attenuations of the three compressional and two shear plane
// waves of every cell (k outer, j inner) at angular frequency omega; prints
// cell (1,1), stops with 2000..2004 on a non-positive velocity.
void veloc_aten(int nx, int ny, double omega, const rockphysics::InertialCoefficients& inertial,
                const rockphysics::ElasticCoefficients& elastic, const PlaneWaveTrace& trace,
                std::ostream& out);

}  // namespace planewave
