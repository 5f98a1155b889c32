/*
 * Turns the boundary conditions of both tests into data. boundary_flags marks which of a cell's
 * local unknowns are held at zero, given the cell's place on the grid and the test.
 * prescribed_unknowns applies it to every boundary cell and maps the marks to global unknowns
 * through xnod. In both tests, the fluid unknown of every outer edge is fixed.
 */
#include "fem/boundary_conditions.hpp"

#include <algorithm>
#include <initializer_list>

#include "fem/local_unknowns.hpp"

namespace fem {

std::array<bool, kLocalUnknowns> boundary_flags(int j, int k, int nx, int ny, TestKind test) {
  std::array<bool, kLocalUnknowns> fixed{};
  auto fix = [&](std::initializer_list<int> ls) {
    // l is 1-based, as the local numbering is.
    for (int l : ls) fixed[static_cast<std::size_t>(l - 1)] = true;
  };
  using enum Node;
  // In the compressibility test the top stays free for both solids, and only its fluid is held.
  if (test == TestKind::Compressibility) {
    // roller sides: x of both solids on the side nodes; roller base: y
    if (j == 1) fix({solid1_x(BottomLeft), solid1_x(TopLeft), fluid(Edge::Left), solid3_x(BottomLeft), solid3_x(TopLeft)});
    if (j == nx) {
      fix({solid1_x(BottomRight), solid1_x(TopRight), fluid(Edge::Right), solid3_x(BottomRight),
           solid3_x(TopRight)});
    }
    if (k == 1) {
      fix({solid1_y(BottomLeft), solid1_y(BottomRight), fluid(Edge::Bottom), solid3_y(BottomLeft),
           solid3_y(BottomRight)});
    }
    if (k == ny) fix({fluid(Edge::Top)});
  } else {
    if (j == 1) fix({fluid(Edge::Left)});
    if (j == nx) fix({fluid(Edge::Right)});
    if (k == 1) {  // the base nodes clamped, both solids
      fix({solid1_x(BottomLeft), solid1_x(BottomRight), solid1_y(BottomLeft), solid1_y(BottomRight),
           fluid(Edge::Bottom), solid3_x(BottomLeft), solid3_x(BottomRight), solid3_y(BottomLeft),
           solid3_y(BottomRight)});
    }
    if (k == ny) fix({fluid(Edge::Top)});
  }
  return fixed;
}

std::vector<std::int32_t> prescribed_unknowns(const DofMap& xnod, TestKind test) {
  const int nx = xnod.nx(), ny = xnod.ny();
  std::vector<std::int32_t> out;
  // only the cells along the boundary hold prescribed unknowns
  auto add_cell = [&](int j, int k) {
    const std::array<bool, kLocalUnknowns> fixed = boundary_flags(j, k, nx, ny, test);
    // Cells are numbered row by row: cell (j, k) is (k - 1) * nx + j.
    const int ne = (k - 1) * nx + j;
    for (int l = 1; l <= kLocalUnknowns; ++l) {
      if (fixed[static_cast<std::size_t>(l - 1)]) out.push_back(xnod(ne, l));
    }
  };
  for (int k = 1; k <= ny; ++k) {
    for (int j = 1; j <= nx; ++j) {
      if (j == 1 || j == nx || k == 1 || k == ny) add_cell(j, k);
    }
  }
  // Neighbouring boundary cells share nodes, so the same global unknown is collected more than
  // once. Sorting and removing duplicates gives the increasing list, each unknown once, that
  // Prescribed requires.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace fem
