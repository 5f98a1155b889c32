#pragma once
// The resolution warning: whether the grid of a run is fine enough for the
// boundary layers of the fluid-pressure diffusion at the frequency of a cycle.
#include <ostream>
#include <string>

#include "rockphysics/coefficients.hpp"

namespace driver {

// The thinnest boundary layer of the slow (diffusive) waves over the cells:
// delta = v / omega, v the phase velocity of the wave, and the cell it is in.
struct DiffusionLength {
  double delta = 0.0;  // m; infinite when no cell has a slow wave that counts
  int j = 0, k = 0;
};
// The same for one cell (infinite when it has no slow wave that counts).
double cell_diffusion_length(int j, int k, double omega, const rockphysics::ElasticCoefficients& elastic,
                             const rockphysics::InertialCoefficients& inertial);
DiffusionLength smallest_diffusion_length(int nx, int ny, double omega,
                                          const rockphysics::ElasticCoefficients& elastic,
                                          const rockphysics::InertialCoefficients& inertial);

// Elements per boundary layer below which 1000/Q may be more than about 1 %
// from its converged value (README, "Is my grid fine enough?").
extern const double kElementsPerDiffusionLength;

// Warns on `err` (once: returns true when it has warned) when delta is below
// kElementsPerDiffusionLength elements of side h / refine, naming the
// frequency, delta in cells and the refinement that would resolve it (and
// --converge, for the programs that have it: `offer_converge`).
bool warn_if_unresolved(const std::string& program, double frec, double h, int nx, int ny, int refine,
                        bool converging, const rockphysics::ElasticCoefficients& elastic,
                        const rockphysics::InertialCoefficients& inertial, std::ostream& err,
                        bool offer_converge = true);

}  // namespace driver
