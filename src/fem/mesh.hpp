#pragma once
// How the cells of a sample are divided into elements. Two kinds:
//  - the uniform mesh: every cell of side h becomes K x K square elements of
//    side h/K (K = 1: one element per cell);
//  - the tensor-product (graded) mesh: each column of cells is split into
//    sub-columns and each row into sub-rows of their own widths and heights,
//    so that elements can be thin only where the fields need it.
// Every element lies in one cell and carries its coefficients. The sample,
// its cells and their coefficients stay what they are; only the grid the
// unknowns live on becomes finer, so that the boundary layers of the
// fluid-pressure diffusion (at the layer interfaces and the loaded edge) can
// be followed once they are thinner than a cell.
//
// The mesh is the one place that knows element sizes and which cell an
// element lies in: the numbering, the assembly, the grid ordering, the
// readings, the memory check and the pressure files take them from here.
#include <optional>
#include <ostream>
#include <vector>

#include "fem/element_sizes.hpp"
#include "fem/numbering.hpp"
#include "rockphysics/coefficients.hpp"
#include "support/cell_array.hpp"

namespace fem {

// Elements along one side of a sample of `cells` cells refined K times, held
// within the range the grid check refuses (so that no product overflows).
int refined_extent(int cells, int refine);

// The division of each column of cells into sub-columns and of each row into
// sub-rows, as fractions of the cell side that sum to 1 (left to right,
// bottom to top).
struct Division {
  std::vector<std::vector<double>> columns;  // cells_x lists
  std::vector<std::vector<double>> rows;     // cells_y lists
};

class Mesh {
 public:
  // The uniform mesh of K x K elements per cell over the cells' coefficient
  // arrays (which must outlive the mesh: K = 1 uses them as they are). The
  // unknowns are numbered when `numbered` (a mesh made only for its sizes
  // skips that).
  Mesh(const rockphysics::ElasticCoefficients& cells_elastic,
       const rockphysics::InertialCoefficients& cells_inertial, double h_cell, int refine, bool numbered = true);
  // The tensor-product mesh of `division` (a division into K equal parts of
  // every cell is not the uniform mesh: use the other constructor for it).
  Mesh(const rockphysics::ElasticCoefficients& cells_elastic,
       const rockphysics::InertialCoefficients& cells_inertial, double h_cell, const Division& division,
       bool numbered = true);
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  bool graded() const { return !sizes_.is_uniform(); }
  int refine() const { return refine_; }         // K, elements per cell side (a graded mesh: 0)
  int cells_x() const { return cells_x_; }       // cells of the sample along x
  int cells_y() const { return cells_y_; }
  double cell_side() const { return h_cell_; }
  int nx() const { return nx_; }                 // elements along x
  int ny() const { return ny_; }
  // The element side of a uniform mesh; of a graded one the cell side (the
  // scale of the frequency terms: K + i omega h^2 R - omega^2 h^2 M).
  double h() const { return h_; }
  const ElementSizes& sizes() const { return sizes_; }
  double smallest_element() const;  // the smallest width or height
  double largest_element() const;
  long long elements() const { return static_cast<long long>(nx_) * ny_; }
  long long unknowns() const { return number_of_unknowns(nx_, ny_); }
  // The cell element (j, k) lies in.
  int cell_j(int j) const { return column_cell_[static_cast<std::size_t>(j - 1)]; }
  int cell_k(int k) const { return row_cell_[static_cast<std::size_t>(k - 1)]; }

  // The coefficients of every element (those of its cell).
  const rockphysics::ElasticCoefficients& elastic() const { return fine_elastic_ ? *fine_elastic_ : cells_elastic_; }
  const rockphysics::InertialCoefficients& inertial() const {
    return fine_inertial_ ? *fine_inertial_ : cells_inertial_;
  }
  // The numbering of the unknowns on the elements.
  const DofMap& xnod() const { return xnod_; }

  // The trace line of a refined mesh (K > 1 only): K, the elements along x
  // and y, and the element side; of a graded mesh: the elements along x and
  // y, the smallest and largest element and the largest ratio of neighbours.
  void print(std::ostream& out) const;
  double largest_ratio() const;  // of two neighbouring widths or heights

 private:
  const rockphysics::ElasticCoefficients& cells_elastic_;
  const rockphysics::InertialCoefficients& cells_inertial_;
  int cells_x_, cells_y_;
  double h_cell_;
  int refine_;
  int nx_, ny_;
  double h_;
  ElementSizes sizes_;
  std::vector<int> column_cell_, row_cell_;  // the cell column of each element column, row of each row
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

// A cell array carried to the elements of a tensor-product mesh: element
// (j, k) takes the value of cell (cell_of_column[j - 1], cell_of_row[k - 1]).
template <class T>
support::CellArray<T> divide_cells(const support::CellArray<T>& coarse, const std::vector<int>& cell_of_column,
                                   const std::vector<int>& cell_of_row) {
  support::CellArray<T> fine(static_cast<int>(cell_of_column.size()), static_cast<int>(cell_of_row.size()));
  for (int k = 1; k <= fine.ny(); ++k)
    for (int j = 1; j <= fine.nx(); ++j)
      fine(j, k) = coarse(cell_of_column[static_cast<std::size_t>(j - 1)], cell_of_row[static_cast<std::size_t>(k - 1)]);
  return fine;
}

// The eighteen coefficient arrays of the cells carried to the elements of a
// refinement K (K = 1: a copy).
rockphysics::ElasticCoefficients refine_cells(const rockphysics::ElasticCoefficients& coarse, int refine);
rockphysics::InertialCoefficients refine_cells(const rockphysics::InertialCoefficients& coarse, int refine);
// ... and to the elements of a tensor-product mesh.
rockphysics::ElasticCoefficients divide_cells(const rockphysics::ElasticCoefficients& coarse,
                                              const std::vector<int>& cell_of_column,
                                              const std::vector<int>& cell_of_row);
rockphysics::InertialCoefficients divide_cells(const rockphysics::InertialCoefficients& coarse,
                                               const std::vector<int>& cell_of_column,
                                               const std::vector<int>& cell_of_row);

}  // namespace fem
