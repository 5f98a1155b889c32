#pragma once
#include <ostream>

#include "support/cell_array.hpp"

namespace input {

// Layered material map: nl(1) rows of type 1 then nl(2) rows of type 2,
// repeated nper = ny / (nl(1) + nl(2)) times from the bottom. Prints the
// geometry of the stack and returns layer_size (m) of each type.
// Rows above nper * (nl(1) + nl(2)) are left untouched.
void build_material_map(int nx, int ny, const support::LayerArray<int>& nl, support::LayerArray<double>& layer_size,
                double h, support::CellArray<int>& matnum, std::ostream& out);

}  // namespace input
