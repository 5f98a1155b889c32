#pragma once
// The water proportion of every cell: a von Karman Gaussian field scaled to
// the requested mean and standard deviation, then clipped to the bounds.
#include <cstddef>
#include <string>

#include "fractal/field_options.hpp"
#include "support/cell_array.hpp"

namespace fractal {

struct ClipCounts {
  std::size_t below = 0;  // cells raised to min
  std::size_t above = 0;  // cells lowered to max
};

struct WaterProportion {
  support::CellArray<double> phi;  // water proportion of cell (j, k)
  ClipCounts clipped;
};

// Checks the options (check_field_options), synthesises the field and maps
// it: phi = mean + std_dev * z with z of zero mean and unit standard deviation
// over the sample's cells, so before clipping the field has exactly the
// requested mean and standard deviation; then phi is clipped to [min, max].
WaterProportion water_proportion(const FieldOptions& o);

// One-point statistics of a field as written (after clipping).
struct FieldSummary {
  std::size_t cells = 0;
  double mean = 0;
  double std_dev = 0;  // over the cells (divided by the number of cells)
  double min = 0;
  double max = 0;
  ClipCounts clipped;
};
FieldSummary summarize(const WaterProportion& w);

// "<nx> x <ny> cells: mean ..., std ..., min ..., max ..., clipped ... %
// (... % below <min>, ... % above <max>)"
std::string summary_line(const FieldSummary& s, const FieldOptions& o);

}  // namespace fractal
