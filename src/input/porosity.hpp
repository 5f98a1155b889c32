#pragma once
#include <string>

#include "support/cell_array.hpp"

namespace input {

// Water proportion of every cell: two halves (model 0) or "porosity.frac"
// (model 1, read from `fractal_path`).
void porosity(int nx, int ny, const support::LayerArray<double>& half_values, int model,
              support::CellArray<double>& phi, const std::string& fractal_path = "porosity.frac");

}  // namespace input
