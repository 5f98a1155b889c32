#include "input/material_map.hpp"

#include "support/fortran_format.hpp"

namespace input {

void makematnum(int nx, int ny, const support::LayerArray<int>& nl, support::LayerArray<double>& layer_size,
                double h, support::CellArray<int>& matnum, std::ostream& out) {
  using support::list_line;
  list_line(out, {"nl(1), nl(2)  ", nl(1), nl(2)});

  // Complete periods of the stack that fit in the sample; a sample without
  // layer rows (both nl zero) has no period at all.
  const int period = nl(1) + nl(2);
  const int nper = period > 0 ? ny / period : 0;
  const double hy = h;  // square cells: the subinterval in y is the mesh size
  layer_size(1) = static_cast<double>(nl(1)) * h;
  layer_size(2) = static_cast<double>(nl(2)) * h;

  list_line(out, {" domain size (m) ", static_cast<double>(ny) * h});
  list_line(out, {});
  list_line(out, {" ny = number of subintervals in y-direction ", ny});
  list_line(out, {});
  list_line(out, {" hy = subinterval size (m) ", hy});
  list_line(out, {});
  list_line(out, {" nper = number of periods ", nper});
  list_line(out, {});
  list_line(out, {" size of layer 1 in subintervals ", nl(1)});
  list_line(out, {});
  list_line(out, {" size of layer 1 (m) ", layer_size(1)});
  list_line(out, {});
  list_line(out, {" size of layer 2 in subintervals ", nl(2)});
  list_line(out, {});
  list_line(out, {" size of layer 2 (m) ", layer_size(2)});
  list_line(out, {});

  // Stack the periods from the bottom row up: nl(1) rows of type 1, then
  // nl(2) rows of type 2. Rows above the last complete period keep what
  // they held.
  int r = 1;
  for (int p = 1; p <= nper; ++p) {
    for (int t = 1; t <= period; ++t) {
      const int type = t <= nl(1) ? 1 : 2;
      for (int j = 1; j <= nx; ++j) matnum(j, r) = type;
      ++r;
    }
  }
}

}  // namespace input
