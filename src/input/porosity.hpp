#pragma once
#include <ostream>
#include <string>

#include "support/cell_array.hpp"

namespace input {

// Water proportion of every cell: two halves (model 0) or "porosity.frac"
// (model 1, read from `fractal_path`).
// With `warnings`, the fractal file warns there (each line starting with
// `warning_prefix`) about a value read with implied decimals (once per file)
// and about values beyond the nx*ny cells of the grid (not read).
void porosity(int nx, int ny, const support::LayerArray<double>& half_values, int model,
              support::CellArray<double>& phi, const std::string& fractal_path = "porosity.frac",
              std::ostream* warnings = nullptr, const std::string& warning_prefix = "");

}  // namespace input
