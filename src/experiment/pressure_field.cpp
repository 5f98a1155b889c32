/*
 * Rebuilds each cell's fluid pressure from the solved unknowns and writes its magnitude, and that
 * of its gradient on interior cells, to two list-directed files. It also writes the node
 * coordinates of the mesh those fields were taken on. pressure_fields fills and checks all values
 * in a first sweep and writes them in a second, so a non-finite value throws before either output
 * file gets a line. Cells are visited k outer, j inner, which the backward-difference gradient
 * depends on.
 */
#include "experiment/pressure_field.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fem/local_unknowns.hpp"
#include "support/fortran_format.hpp"
#include "support/stop.hpp"

namespace driver {

// Cells are indexed from 1 in both directions. The complex pressure array is returned to the
// caller after both files are written.
support::CellArray<cplx> pressure_fields(const std::vector<cplx>& z, const fem::DofMap& xnod, int nx, int ny,
                                         const fem::ElementSizes& sizes,
                                         const rockphysics::ElasticCoefficients& elastic,
                                         std::ostream& pressure_file, std::ostream& gradient_file) {
  // Everything is computed and checked before a line is written: a field
  // that is not finite ends the run without a cut file.
  support::CellArray<cplx> pres(nx, ny);
  // Boundary cells keep their zero here; they are never written out.
  support::CellArray<double> grad_pres_mod(nx, ny, 0.0);
  // Throws support::Failure with kStatusUndefinedCoef, naming the quantity and the 1-based cell,
  // so the run ends before any output line is written.
  auto refuse = [](const char* what, int j, int k) {
    throw support::Failure(support::kStatusUndefinedCoef, std::string("the ") + what + " of cell (" +
                                                              std::to_string(j) + "," + std::to_string(k) +
                                                              ") is not a finite number");
  };
  for (int k = 1; k <= ny; ++k) {
    for (int j = 1; j <= nx; ++j) {
      // Elements are numbered row by row from 1: with nx = 4, cell (2,3) is element 10.
      const int e = (k - 1) * nx + j;
      // DofMap entries are 1-based, while z is indexed from 0.
      auto u = [&](int l) { return z[static_cast<std::size_t>(xnod(e, l) - 1)]; };
      // Divergences at the cell centre: bilinear solids (nodes 1..4
      // counter-clockwise from the bottom-left corner), lowest-order fluid.
      using fem::solid1_x, fem::solid1_y, fem::solid3_x, fem::solid3_y, fem::fluid;
      using Edge = fem::Edge;
      const double hx = sizes.width(j), hy = sizes.height(k);
      cplx d1, d3, df;
      // Exact equality only. On a square element both derivative sums share one divisor; otherwise
      // each term is divided by its own side.
      if (hx == hy) {
        const double h = hx;
        // The x part is the mean of the x-differences along the bottom (nodes 1→2) and top (4→3)
        // edges over the width. The y part is the mean of the y-differences along the left (1→4)
        // and right (2→3) edges over the height.
        d1 = (-u(solid1_x(1)) + u(solid1_x(2)) + u(solid1_x(3)) - u(solid1_x(4)) - u(solid1_y(1)) - u(solid1_y(2)) +
              u(solid1_y(3)) + u(solid1_y(4))) /
             (2.0 * h);
        d3 = (-u(solid3_x(1)) + u(solid3_x(2)) + u(solid3_x(3)) - u(solid3_x(4)) - u(solid3_y(1)) - u(solid3_y(2)) +
              u(solid3_y(3)) + u(solid3_y(4))) /
             (2.0 * h);
        // The fluid unknowns sit one per edge, so the divergence is the outflow through right and
        // top less the inflow through left and bottom, over the side.
        df = (-u(fluid(Edge::Left)) + u(fluid(Edge::Right)) - u(fluid(Edge::Bottom)) + u(fluid(Edge::Top))) / h;
      } else {
        d1 = (-u(solid1_x(1)) + u(solid1_x(2)) + u(solid1_x(3)) - u(solid1_x(4))) / (2.0 * hx) +
             (-u(solid1_y(1)) - u(solid1_y(2)) + u(solid1_y(3)) + u(solid1_y(4))) / (2.0 * hy);
        d3 = (-u(solid3_x(1)) + u(solid3_x(2)) + u(solid3_x(3)) - u(solid3_x(4))) / (2.0 * hx) +
             (-u(solid3_y(1)) - u(solid3_y(2)) + u(solid3_y(3)) + u(solid3_y(4))) / (2.0 * hy);
        df = (-u(fluid(Edge::Left)) + u(fluid(Edge::Right))) / hx + (-u(fluid(Edge::Bottom)) + u(fluid(Edge::Top))) / hy;
      }
      pres(j, k) = -(elastic.b1e_m(j, k) * d1 + elastic.b2e_m(j, k) * d3 + elastic.xme_m(j, k) * df);
      // The magnitude of a complex value is not finite when either part is infinite or NaN.
      if (!std::isfinite(std::abs(pres(j, k)))) refuse("fluid pressure", j, k);
      // Neighbours (j-1,k) and (j,k-1) were already filled earlier in this sweep; edge cells are
      // skipped.
      if (j >= 2 && j <= nx - 1 && k >= 2 && k <= ny - 1) {
        // Backward differences over cells already visited in this sweep.
        // (over the distance of the two centres: h on a uniform grid)
        const cplx derx_pres = (pres(j, k) - pres(j - 1, k)) / ((sizes.width(j) + sizes.width(j - 1)) / 2);
        const cplx dery_pres = (pres(j, k) - pres(j, k - 1)) / ((sizes.height(k) + sizes.height(k - 1)) / 2);
        // std::norm is the squared magnitude, so this is sqrt(|dp/dx|^2 + |dp/dy|^2).
        grad_pres_mod(j, k) = std::sqrt(std::norm(derx_pres) + std::norm(dery_pres));
        if (!std::isfinite(grad_pres_mod(j, k))) refuse("fluid pressure gradient", j, k);
      }
    }
  }
  for (int k = 1; k <= ny; ++k) {
    for (int j = 1; j <= nx; ++j) {
      support::list_line(pressure_file, {j, k, std::abs(pres(j, k))});
      if (j >= 2 && j <= nx - 1 && k >= 2 && k <= ny - 1) {
        // Interior indices are shifted down by one, so the gradient file starts at (1,1) and spans
        // (nx-2) x (ny-2) cells.
        support::list_line(gradient_file, {j - 1, k - 1, grad_pres_mod(j, k)});
      }
    }
  }
  return pres;
}

// Writes one header line marked with '#', then one line of node coordinates for each axis.
void write_element_grid(int cycle, double frec, const fem::ElementSizes& sizes, std::ostream& grid_file) {
  grid_file << '#'
            << support::list_directed({"cycle", cycle, "frec(Hz)", frec, "elements nx, ny", sizes.nx(), sizes.ny()})
            << '\n';
  // A generic lambda, so each axis passes its own coordinate accessor. An axis of n elements has
  // n+1 nodes, 0..n.
  auto nodes = [&](const char* axis, int n, auto coordinate) {
    std::vector<support::ListItem> items{std::string_view(axis)};
    for (int i = 0; i <= n; ++i) items.push_back(coordinate(i));
    support::list_line_of(grid_file, items);
  };
  nodes("x", sizes.nx(), [&](int i) { return sizes.x(i); });
  nodes("y", sizes.ny(), [&](int i) { return sizes.y(i); });
}

}  // namespace driver
