/*
 * Builds the element grid of a sample from its cells, either uniform (each cell split K x K) or
 * tensor-product (each cell column and row split by its own fractions). Both constructors record,
 * for every element column and row, the 1-based cell it lies in, carry the cell coefficients to
 * the elements, and number the unknowns last, once nx_ and ny_ are final. The size queries scan
 * the element widths and heights. Coefficients are carried array by array through one template per
 * coefficient struct.
 */
#include "fem/mesh.hpp"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "support/fortran_format.hpp"

namespace fem {

// The product is taken in long long so that it cannot overflow int; for example 50000 cells
// refined 50000 times (2.5e9) is held at INT_MAX.
int refined_extent(int cells, int refine) {
  const long long n = static_cast<long long>(cells) * refine;
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

Mesh::Mesh(const rockphysics::ElasticCoefficients& cells_elastic,
           const rockphysics::InertialCoefficients& cells_inertial, double h_cell, int refine, bool numbered)
    : cells_elastic_(cells_elastic),
      cells_inertial_(cells_inertial),
      cells_x_(cells_elastic.xlamce1_m.nx()),
      cells_y_(cells_elastic.xlamce1_m.ny()),
      h_cell_(h_cell),
      refine_(refine),
      nx_(cells_x_ * refine),
      ny_(cells_y_ * refine),
      h_(h_cell / static_cast<double>(refine)),
      sizes_(ElementSizes::uniform(nx_, ny_, h_)) {
  // With K = 3, element columns 1..3 map to cell 1 and 4..6 to cell 2.
  for (int j = 1; j <= nx_; ++j) column_cell_.push_back((j - 1) / refine_ + 1);
  for (int k = 1; k <= ny_; ++k) row_cell_.push_back((k - 1) / refine_ + 1);
  // With K = 1 no fine arrays are built, so elastic() and inertial() hand back the cell arrays
  // themselves.
  if (refine > 1) {
    fine_elastic_.emplace(refine_cells(cells_elastic, refine));
    fine_inertial_.emplace(refine_cells(cells_inertial, refine));
  }
  // The numbering needs the final nx_ and ny_, so it comes after every size is set.
  if (numbered) {
    xnod_ = DofMap(nx_, ny_);
    global_numbering(nx_, ny_, xnod_);
  }
}

Mesh::Mesh(const rockphysics::ElasticCoefficients& cells_elastic,
           const rockphysics::InertialCoefficients& cells_inertial, double h_cell, const Division& division,
           bool numbered)
    : cells_elastic_(cells_elastic),
      cells_inertial_(cells_inertial),
      cells_x_(cells_elastic.xlamce1_m.nx()),
      cells_y_(cells_elastic.xlamce1_m.ny()),
      h_cell_(h_cell),
      refine_(0),
      h_(h_cell) {
  // The counts are checked before anything is built, so a wrong division throws without a partial
  // mesh.
  if (static_cast<int>(division.columns.size()) != cells_x_ || static_cast<int>(division.rows.size()) != cells_y_)
    throw std::invalid_argument("a mesh division needs one list per column and per row of cells");
  std::vector<double> widths, heights;
  // For each cell c, appends one size f * h_cell per fraction and the cell number c + 1; for
  // example fractions {0.25, 0.75} with h_cell = 2 give widths 0.5 and 1.5, both in cell 1.
  auto divide = [&](const std::vector<std::vector<double>>& parts, std::vector<double>& sizes, std::vector<int>& cell) {
    for (std::size_t c = 0; c < parts.size(); ++c) {
      if (parts[c].empty()) throw std::invalid_argument("a cell divided into no elements");
      for (const double f : parts[c]) {
        // Written as !(f > 0) so that a NaN fraction is refused as well.
        if (!(f > 0.0)) throw std::invalid_argument("an element of no size");
        sizes.push_back(f * h_cell);
        cell.push_back(static_cast<int>(c) + 1);
      }
    }
  };
  divide(division.columns, widths, column_cell_);
  divide(division.rows, heights, row_cell_);
  // The element counts are known only after division, so they and sizes_ are set here rather than
  // in the initializer list.
  nx_ = static_cast<int>(widths.size());
  ny_ = static_cast<int>(heights.size());
  sizes_ = ElementSizes::tensor(std::move(widths), std::move(heights));
  // A graded mesh always owns fine arrays, even when every cell is a single element.
  fine_elastic_.emplace(divide_cells(cells_elastic, column_cell_, row_cell_));
  fine_inertial_.emplace(divide_cells(cells_inertial, column_cell_, row_cell_));
  if (numbered) {
    xnod_ = DofMap(nx_, ny_);
    global_numbering(nx_, ny_, xnod_);
  }
}

// Seeded from the first width, then the minimum over every width and height.
double Mesh::smallest_element() const {
  double s = sizes_.widths().front();
  for (const double w : sizes_.widths()) s = std::min(s, w);
  for (const double w : sizes_.heights()) s = std::min(s, w);
  return s;
}

// Starting from 0 is enough because the constructors refuse sizes that are not positive.
double Mesh::largest_element() const {
  double s = 0;
  for (const double w : sizes_.widths()) s = std::max(s, w);
  for (const double w : sizes_.heights()) s = std::max(s, w);
  return s;
}

// The ratio is taken both ways, so it is at least 1: widths 1, 2, 1.5 give max(2, 1.33) = 2. A
// single element, or a uniform row of equal sizes, gives 1.
double Mesh::largest_ratio() const {
  double r = 1;
  auto scan = [&](const std::vector<double>& v) {
    for (std::size_t i = 1; i < v.size(); ++i) r = std::max(r, std::max(v[i] / v[i - 1], v[i - 1] / v[i]));
  };
  scan(sizes_.widths());
  scan(sizes_.heights());
  return r;
}

void Mesh::print(std::ostream& out) const {
  if (graded()) {
    support::list_line(out, {"graded mesh: elements nx, ny, smallest and largest element, ratio ", nx_, ny_,
                             smallest_element(), largest_element(), largest_ratio()});
    return;
  }
  // A uniform mesh prints nothing for K = 1.
  if (refine_ <= 1) return;
  support::list_line(out, {"refined grid: elements per cell side, nx, ny, element size h ", refine_, nx_, ny_, h_});
}

namespace {

// The eighteen coefficient arrays, each carried by `carry`.
template <class Carry>
rockphysics::ElasticCoefficients carry_cells(const rockphysics::ElasticCoefficients& c, Carry carry) {
  // Each of the nine elastic arrays is carried independently by the same callable.
  rockphysics::ElasticCoefficients f;
  f.xlamce1_m = carry(c.xlamce1_m);
  f.xlamce3_m = carry(c.xlamce3_m);
  f.xne1_m = carry(c.xne1_m);
  f.xne3_m = carry(c.xne3_m);
  f.xne13_m = carry(c.xne13_m);
  f.b1e_m = carry(c.b1e_m);
  f.b2e_m = carry(c.b2e_m);
  f.xme_m = carry(c.xme_m);
  f.d3e_m = carry(c.d3e_m);
  return f;
}

template <class Carry>
rockphysics::InertialCoefficients carry_cells(const rockphysics::InertialCoefficients& c, Carry carry) {
  rockphysics::InertialCoefficients f;
  f.p11_e = carry(c.p11_e);
  f.p12_e = carry(c.p12_e);
  f.p13_e = carry(c.p13_e);
  f.p22_e = carry(c.p22_e);
  f.p23_e = carry(c.p23_e);
  f.p33_e = carry(c.p33_e);
  f.b11 = carry(c.b11);
  f.b12 = carry(c.b12);
  f.b22 = carry(c.b22);
  return f;
}

}  // namespace

// Delegates to the per-array template in the header for every coefficient array.
rockphysics::ElasticCoefficients refine_cells(const rockphysics::ElasticCoefficients& c, int refine) {
  return carry_cells(c, [&](const support::CellArray<double>& a) { return refine_cells(a, refine); });
}

rockphysics::InertialCoefficients refine_cells(const rockphysics::InertialCoefficients& c, int refine) {
  return carry_cells(c, [&](const support::CellArray<double>& a) { return refine_cells(a, refine); });
}

// Same as refine_cells, with element-to-cell maps in place of a fixed K.
rockphysics::ElasticCoefficients divide_cells(const rockphysics::ElasticCoefficients& c,
                                              const std::vector<int>& cell_of_column,
                                              const std::vector<int>& cell_of_row) {
  return carry_cells(c,
                     [&](const support::CellArray<double>& a) { return divide_cells(a, cell_of_column, cell_of_row); });
}

rockphysics::InertialCoefficients divide_cells(const rockphysics::InertialCoefficients& c,
                                               const std::vector<int>& cell_of_column,
                                               const std::vector<int>& cell_of_row) {
  return carry_cells(c,
                     [&](const support::CellArray<double>& a) { return divide_cells(a, cell_of_column, cell_of_row); });
}

}  // namespace fem
