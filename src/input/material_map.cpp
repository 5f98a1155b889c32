#include "input/material_map.hpp"

#include <cstdint>

#include "support/fortran_format.hpp"

namespace input {

void build_material_map(int nx, int ny, const support::LayerArray<int>& nl, support::LayerArray<double>& layer_size,
                double h, support::CellArray<int>& matnum, std::ostream& out) {
  using support::list_line;
  list_line(out, {"nl(1), nl(2)  ", nl(1), nl(2)});

  // Complete periods of the stack that fit in the sample; a sample without
  // layer rows (both nl zero) has no period at all. The period is summed in
  // 64 bits: each nl may be as large as an int holds.
  const std::int64_t period = std::int64_t{nl(1)} + std::int64_t{nl(2)};
  const int nper = period > 0 ? static_cast<int>(ny / period) : 0;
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
  // they held. Row r lies at position t = (r - 1) mod period of its period;
  // the counters run from 0 so that none steps past the largest int.
  const std::int64_t stacked_rows = std::int64_t{nper} * period;  // <= ny
  for (std::int64_t r0 = 0; r0 < stacked_rows; ++r0) {
    const int type = r0 % period < nl(1) ? 1 : 2;
    const int r = static_cast<int>(r0 + 1);
    for (int j0 = 0; j0 < nx; ++j0) matnum(j0 + 1, r) = type;
  }
}

}  // namespace input
