// Global numbering of the unknowns.
//
// The unknowns are numbered by node rows from the bottom. Within node row k the
// nodes go left to right, four numbers each (solid-1 x, y, solid-3 x, y), and
// a node with a cell edge to its right is followed at once by the fluid
// unknown of that horizontal edge (5 nx + 4 numbers). Below the top node row
// the nx + 1 vertical edges of cell row k follow, one fluid unknown each. A
// cell row therefore spans 6 nx + 5 numbers, and every cell can be numbered
// from a closed form without counting through its neighbours.
#include "fem/numbering.hpp"

namespace fem {

void global_numbering(int nx, int ny, DofMap& xnod) {
  if (nx < 1 || ny < 1) return;
  if (xnod.nx() != nx || xnod.ny() != ny) xnod = DofMap(nx, ny);

  const int row_span = 6 * nx + 5;  // numbers of one cell row (nodes, bottom edges, vertical edges)
  // The loop order is immaterial (no counter runs from cell to cell); j outer
  // as everywhere else in the element loops.
  for (int j = 1; j <= nx; ++j) {
    for (int k = 1; k <= ny; ++k) {
      const int ne = (k - 1) * nx + j;
      const int b = (k - 1) * row_span + 5 * (j - 1);  // numbers before the bottom-left node
      const int t = b + row_span;                      // numbers before the top-left node
      const int v = (k - 1) * row_span + 5 * nx + 4;   // numbers before the first vertical edge of row k
      const int cell[20] = {
          b + 1, b + 6, t + 6, t + 1,  // solid-1 x at nodes 1..4
          b + 2, b + 7, t + 7, t + 2,  // solid-1 y
          v + j, v + j + 1,            // fluid, left and right edges
          b + 5, t + 5,                // fluid, bottom and top edges
          b + 3, b + 8, t + 8, t + 3,  // solid-3 x
          b + 4, b + 9, t + 9, t + 4,  // solid-3 y
      };
      for (int l = 1; l <= 20; ++l) xnod(ne, l) = cell[l - 1];
    }
  }
}

}  // namespace fem
