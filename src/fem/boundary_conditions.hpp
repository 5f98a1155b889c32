#pragma once
// The boundary conditions of the experiments as data: which local unknowns of
// a cell on the boundary of the sample are held at zero, and the list of the
// prescribed global unknowns the sparse solver is given. Both tests seal the
// sample against fluid flow; the compressibility test has roller sides and
// base, the shear test a clamped base.
#include <array>
#include <cstdint>
#include <vector>

#include "fem/local_sys.hpp"
#include "fem/numbering.hpp"

namespace fem {

// fixed[l-1]: local unknown l of cell (j, k) of an nx x ny grid is held at zero.
std::array<bool, kLocalUnknowns> boundary_flags(int j, int k, int nx, int ny, TestKind test);

// The global unknowns (1-based, increasing, each once) held at zero in the
// experiment `test` on the grid of xnod: the unknowns of every cell's
// boundary_flags.
std::vector<std::int32_t> prescribed_unknowns(const DofMap& xnod, TestKind test);

}  // namespace fem
