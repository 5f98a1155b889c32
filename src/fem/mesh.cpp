#include "fem/mesh.hpp"

#include <climits>

#include "support/fortran_format.hpp"

namespace fem {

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
      h_(h_cell / static_cast<double>(refine)) {
  if (refine > 1) {
    fine_elastic_.emplace(refine_cells(cells_elastic, refine));
    fine_inertial_.emplace(refine_cells(cells_inertial, refine));
  }
  if (numbered) {
    xnod_ = DofMap(nx_, ny_);
    global_numbering(nx_, ny_, xnod_);
  }
}

void Mesh::print(std::ostream& out) const {
  if (refine_ <= 1) return;
  support::list_line(out, {"refined grid: elements per cell side, nx, ny, element size h ", refine_, nx_, ny_, h_});
}

rockphysics::ElasticCoefficients refine_cells(const rockphysics::ElasticCoefficients& c, int refine) {
  rockphysics::ElasticCoefficients f;
  f.xlamce1_m = refine_cells(c.xlamce1_m, refine);
  f.xlamce3_m = refine_cells(c.xlamce3_m, refine);
  f.xne1_m = refine_cells(c.xne1_m, refine);
  f.xne3_m = refine_cells(c.xne3_m, refine);
  f.xne13_m = refine_cells(c.xne13_m, refine);
  f.b1e_m = refine_cells(c.b1e_m, refine);
  f.b2e_m = refine_cells(c.b2e_m, refine);
  f.xme_m = refine_cells(c.xme_m, refine);
  f.d3e_m = refine_cells(c.d3e_m, refine);
  return f;
}

rockphysics::InertialCoefficients refine_cells(const rockphysics::InertialCoefficients& c, int refine) {
  rockphysics::InertialCoefficients f;
  f.p11_e = refine_cells(c.p11_e, refine);
  f.p12_e = refine_cells(c.p12_e, refine);
  f.p13_e = refine_cells(c.p13_e, refine);
  f.p22_e = refine_cells(c.p22_e, refine);
  f.p23_e = refine_cells(c.p23_e, refine);
  f.p33_e = refine_cells(c.p33_e, refine);
  f.b11 = refine_cells(c.b11, refine);
  f.b12 = refine_cells(c.b12, refine);
  f.b22 = refine_cells(c.b22, refine);
  return f;
}

}  // namespace fem
