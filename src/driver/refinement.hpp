#pragma once
// Refinement of the finite-element grid below the cells of the sample: every
// cell is divided into K x K square elements of side h/K that carry the
// cell's coefficients. The sample, its cells and their coefficients stay what
// they are; only the grid the unknowns live on becomes finer, so that the
// boundary layers of the fluid-pressure diffusion (at the layer interfaces
// and the loaded edge) can be followed once they are thinner than a cell.
#include <optional>
#include <ostream>
#include <string>

#include "rockphysics/coefficients.hpp"

namespace driver {

// The grid of one level of refinement: K elements per cell side.
struct GridLevel {
  int refine = 1;  // K
  int nx = 0;      // K * cells along x
  int ny = 0;      // K * cells along y
  double h = 0.0;  // element side, h_cell / K
};

GridLevel grid_level(int nx, int ny, double h, int refine);

// A cell array repeated K x K per cell: element (j, k) of the fine grid takes
// the value of cell ((j - 1) / K + 1, (k - 1) / K + 1).
template <class T>
support::CellArray<T> refine_cells(const support::CellArray<T>& coarse, int refine) {
  support::CellArray<T> fine(coarse.nx() * refine, coarse.ny() * refine);
  for (int k = 1; k <= fine.ny(); ++k)
    for (int j = 1; j <= fine.nx(); ++j) fine(j, k) = coarse((j - 1) / refine + 1, (k - 1) / refine + 1);
  return fine;
}

// The eighteen coefficient arrays of the cells carried to the elements of a
// refinement K (K = 1: a copy).
rockphysics::ElasticCoefficients refine_cells(const rockphysics::ElasticCoefficients& coarse, int refine);
rockphysics::InertialCoefficients refine_cells(const rockphysics::InertialCoefficients& coarse, int refine);

// The coefficient sets of the elements of a grid: the cells' own when every
// element is a cell (K = 1), else their copies on the K x K elements of each
// cell. The cells' arrays must outlive the object.
class ElementCoefficients {
 public:
  ElementCoefficients(int refine, const rockphysics::ElasticCoefficients& cells_elastic,
                      const rockphysics::InertialCoefficients& cells_inertial);
  const rockphysics::ElasticCoefficients& elastic() const { return fine_elastic_ ? *fine_elastic_ : cells_elastic_; }
  const rockphysics::InertialCoefficients& inertial() const {
    return fine_inertial_ ? *fine_inertial_ : cells_inertial_;
  }

 private:
  const rockphysics::ElasticCoefficients& cells_elastic_;
  const rockphysics::InertialCoefficients& cells_inertial_;
  std::optional<rockphysics::ElasticCoefficients> fine_elastic_;
  std::optional<rockphysics::InertialCoefficients> fine_inertial_;
};

// The trace line of a refined grid (K > 1 only): K, the elements along x and
// y, and the element side.
void print_refined_grid(const GridLevel& grid, std::ostream& out);

// The relative change of a reading between two levels, |fine - coarse| / |fine|:
// 0 when both are 0, infinite when only the finer one is.
double relative_change(double coarse, double fine);
double relative_change_complex(double coarse_re, double coarse_im, double fine_re, double fine_im);

}  // namespace driver
