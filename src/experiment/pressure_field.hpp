#pragma once
// Fluid pressure of every cell and its gradient in the interior cells,
// reconstructed from the solution.
#include <complex>
#include <ostream>
#include <vector>

#include "fem/element_sizes.hpp"
#include "fem/numbering.hpp"
#include "rockphysics/coefficients.hpp"

namespace driver {

using cplx = std::complex<double>;

// p = -(B1 div u1 + B2 div u3 + M div w) at the cell centre; writes
// "j k |p|" for every cell (k outer, j inner) to `pressure_file` and
// "j-1 k-1 |grad p|" for the interior cells (2 <= j <= nx-1, 2 <= k <= ny-1)
// to `gradient_file`, with backward differences and
// |grad p| = sqrt(|dp/dx|^2 + |dp/dy|^2).
support::CellArray<cplx> pressure_fields(const std::vector<cplx>& z, const fem::DofMap& xnod, int nx, int ny,
                                         const fem::ElementSizes& sizes,
                                         const rockphysics::ElasticCoefficients& elastic,
                                         std::ostream& pressure_file, std::ostream& gradient_file);
// The elements a cycle's fields were read on, for drawing them at their true
// size: a comment line naming the cycle, its frequency and the elements along
// x and y, then the node coordinates (m, from the sample's bottom-left
// corner) as the lines "x x_0 ... x_nx" and "y y_0 ... y_ny". Element (j, k)
// of the field files spans [x_(j-1), x_j] x [y_(k-1), y_k].
void write_element_grid(int cycle, double frec, const fem::ElementSizes& sizes, std::ostream& grid_file);

// (on the uniform grid of element side h)
inline support::CellArray<cplx> pressure_fields(const std::vector<cplx>& z, const fem::DofMap& xnod, int nx, int ny,
                                                double h, const rockphysics::ElasticCoefficients& elastic,
                                                std::ostream& pressure_file, std::ostream& gradient_file) {
  return pressure_fields(z, xnod, nx, ny, fem::ElementSizes::uniform(nx, ny, h), elastic, pressure_file,
                         gradient_file);
}

}  // namespace driver
