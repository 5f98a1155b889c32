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
// (on the uniform grid of element side h)
inline support::CellArray<cplx> pressure_fields(const std::vector<cplx>& z, const fem::DofMap& xnod, int nx, int ny,
                                                double h, const rockphysics::ElasticCoefficients& elastic,
                                                std::ostream& pressure_file, std::ostream& gradient_file) {
  return pressure_fields(z, xnod, nx, ny, fem::ElementSizes::uniform(nx, ny, h), elastic, pressure_file,
                         gradient_file);
}

}  // namespace driver
