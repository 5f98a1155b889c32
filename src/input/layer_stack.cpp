/*
 * Builds the cell-to-layer map of a layer stack and prints its trace lines. Rows repeat a period
 * of nl(1) rows of layer 1, nl(2) rows of layer 2 and so on up to `layers`. Both functions sum
 * that period in 64 bits through period_of.
 */
#include "input/layer_stack.hpp"

#include <cstdint>
#include <string>

#include "support/fortran_format.hpp"
#include "support/stop.hpp"

namespace input {
namespace {

std::int64_t period_of(const support::LayerArray<int>& nl, int layers) {
  std::int64_t period = 0;
  for (int i = 1; i <= layers; ++i) period += nl(i);
  return period;
}

}  // namespace

support::CellArray<int> layer_stack_map(int nx, int ny, const support::LayerArray<int>& nl, int layers) {
  const std::int64_t period = period_of(nl, layers);
  if (period <= 0) {
    throw support::Failure(support::kStatusInput,
                           "--layer-stack: the layer records give the stack no row (every nl is 0)");
  }
  support::CellArray<int> map(nx, ny);
  for (int k = 1; k <= ny; ++k) {
    // row k lies at position t of its period (the rows above the last
    // whole period continue the pattern)
    std::int64_t t = (k - 1) % period;
    int layer = 1;
    // Subtracts each layer's rows in turn. For example, nl = {2, 3} and k = 8 give t = 7 % 5 = 2,
    // which is past layer 1's 2 rows, so the row is layer 2. Because t < period, the loop stops by
    // `layers`, and layers with zero rows are skipped.
    while (t >= nl(layer)) {
      t -= nl(layer);
      ++layer;
    }
    for (int j = 1; j <= nx; ++j) map(j, k) = layer;
  }
  return map;
}

void print_layer_stack(int ny, double h, const support::LayerArray<int>& nl, int layers, std::ostream& out) {
  using support::list_line;
  const std::int64_t period = period_of(nl, layers);
  list_line(out, {" layer stack: layers ", layers});
  for (int i = 1; i <= layers; ++i) {
    list_line(out, {" layer stack: layer, rows per period, thickness (m) ", i, nl(i), static_cast<double>(nl(i)) * h});
  }
  // With no period (every nl 0), no whole period is counted and all ny rows are reported above.
  const int whole = period > 0 ? static_cast<int>(ny / period) : 0;
  const int above = ny - static_cast<int>(whole * period);
  list_line(out, {" layer stack: whole periods, rows above them (continuing the pattern) ", whole, above});
}

}  // namespace input
