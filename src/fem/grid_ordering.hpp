#pragma once
// Fill-reducing pivot order of the unknowns of the structured grid, from the
// geometry of the grid itself: nested dissection along grid lines.
#include <functional>
#include <vector>

namespace fem {

// Pivot order of the unknowns that remain in the system of an nx x ny grid
// numbered by global_numbering. `global_of[r]` is the global unknown
// (0-based) of remaining unknown r; the result holds, for every r, its
// position (1-based) in the pivot order. Empty when the unknowns cannot be
// those of the grid (a global number beyond the grid's, a repeated one).
//
// The grid is cut recursively along a line of nodes: the four unknowns of
// every node on the line and the fluid unknowns of the edges lying on it
// separate the cells on its two sides exactly (two unknowns are coupled only
// through a cell that holds both). Each side is ordered first, the line last;
// small blocks are ordered by minimum degree, their couplings to the lines
// around them counted.
std::vector<int> grid_nested_dissection(int nx, int ny, const std::vector<int>& global_of);

// The pivot order the sparse solver takes for a system of the nx x ny grid
// (SolverOptions::pivot_order): for a system of n unknowns whose remaining
// unknowns are `global_of` (0-based), their positions in the nested
// dissection; empty (the solver's own ordering) when n is not the grid's
// number of unknowns.
std::function<std::vector<int>(int n, const std::vector<int>& global_of)> grid_pivot_order(int nx, int ny);

}  // namespace fem
