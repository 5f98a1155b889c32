#pragma once
// A layer stack with each layer's own record: nl(1) rows of layer 1, nl(2)
// rows of layer 2, ..., nl(n) rows of layer n from the bottom of the sample
// up, repeated; the rows above the last whole period continue the pattern.
#include <ostream>

#include "support/cell_array.hpp"

namespace input {

// The layer of every cell. Throws the status-2 Failure when no layer has a
// row (every nl 0).
support::CellArray<int> layer_stack_map(int nx, int ny, const support::LayerArray<int>& nl, int layers);

// The trace lines of the stack: each layer's rows per period and thickness,
// the whole periods and the rows above them.
void print_layer_stack(int ny, double h, const support::LayerArray<int>& nl, int layers, std::ostream& out);

}  // namespace input
