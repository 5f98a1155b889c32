#pragma once
// Per-cell properties (--cell-properties FILE): values of the layer record
// given cell by cell, in a whitespace table that numpy and gnuplot read as
// it is:
//     # j k phi_layer_m capa_1_0
//     1 1 0.12 1e-12
//     2 1 0.15 3e-12
// (the header names its columns: j, k and any of the layer record's value
// names; a '#' before it is allowed, other '#' lines and blank lines are
// skipped). The cells not given keep the values of their layer.
#include <string>
#include <vector>

#include "input/data_file.hpp"

namespace input {

struct CellProperties {
  std::vector<std::string> names;  // the value columns, in the file's order
  struct Row {
    int j = 0, k = 0;
    std::vector<double> values;  // one per name
  };
  std::vector<Row> rows;
};

// Reads and checks the file against the grid and the chosen model: an unknown
// or repeated name, a missing j or k column, a row of the wrong length, a
// value that is not a number or lies outside the range the data file admits
// for it, a cell outside the grid or given twice are refused (status 2)
// naming the file, the line and the column.
CellProperties read_cell_properties(const std::string& path, const RunParameters& run);

}  // namespace input
