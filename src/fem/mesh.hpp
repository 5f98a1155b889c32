#pragma once
// How the cells of a sample are divided into elements. Today's kind is the
// uniform mesh: every cell of side h becomes K x K square elements of side
// h/K that carry the cell's coefficients (K = 1: one element per cell). The
// sample, its cells and their coefficients stay what they are; only the grid
// the unknowns live on becomes finer, so that the boundary layers of the
// fluid-pressure diffusion (at the layer interfaces and the loaded edge) can
// be followed once they are thinner than a cell.
//
// The mesh is the one place that knows element sizes and which cell an
// element lies in: the numbering, the assembly, the grid ordering, the
// readings, the memory check and the pressure files take them from here.
#include <optional>
#include <ostream>

#include "fem/numbering.hpp"
#include "rockphysics/coefficients.hpp"
#include "support/cell_array.hpp"

namespace fem {

// Elements along one side of a sample of `cells` cells refined K times, held
// within the range the grid check refuses (so that no product overflows).
int refined_extent(int cells, int refine);

class Mesh {
 public:
  // The uniform mesh of K x K elements per cell over the cells' coefficient
  // arrays (which must outlive the mesh: K = 1 uses them as they are). The
  // unknowns are numbered when `numbered` (a mesh made only for its sizes
  // skips that).
  Mesh(const rockphysics::ElasticCoefficients& cells_elastic,
       const rockphysics::InertialCoefficients& cells_inertial, double h_cell, int refine, bool numbered = true);
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  int refine() const { return refine_; }         // K, elements per cell side
  int cells_x() const { return cells_x_; }       // cells of the sample along x
  int cells_y() const { return cells_y_; }
  double cell_side() const { return h_cell_; }
  int nx() const { return nx_; }                 // elements along x
  int ny() const { return ny_; }
  double h() const { return h_; }                // element side
  long long elements() const { return static_cast<long long>(nx_) * ny_; }
  long long unknowns() const { return number_of_unknowns(nx_, ny_); }
  // The cell element (j, k) lies in.
  int cell_j(int j) const { return (j - 1) / refine_ + 1; }
  int cell_k(int k) const { return (k - 1) / refine_ + 1; }

  // The coefficients of every element (those of its cell).
  const rockphysics::ElasticCoefficients& elastic() const { return fine_elastic_ ? *fine_elastic_ : cells_elastic_; }
  const rockphysics::InertialCoefficients& inertial() const {
    return fine_inertial_ ? *fine_inertial_ : cells_inertial_;
  }
  // The numbering of the unknowns on the elements.
  const DofMap& xnod() const { return xnod_; }

  // The trace line of a refined mesh (K > 1 only): K, the elements along x
  // and y, and the element side.
  void print(std::ostream& out) const;

 private:
  const rockphysics::ElasticCoefficients& cells_elastic_;
  const rockphysics::InertialCoefficients& cells_inertial_;
  int cells_x_, cells_y_;
  double h_cell_;
  int refine_;
  int nx_, ny_;
  double h_;
  std::optional<rockphysics::ElasticCoefficients> fine_elastic_;
  std::optional<rockphysics::InertialCoefficients> fine_inertial_;
  DofMap xnod_;
};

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

}  // namespace fem
