/*
 * Builds the material map and writes it to the map files, stopping with 222 on a material number
 * outside 1..nlayers. It gives cells listed by --cell-properties records of their own and marks
 * the first cell of each layer. It also turns a cycle index into a frequency of the logarithmic
 * sweep. The rest writes the stops and warnings of the coefficient checks and of the quasi-static
 * limit on the trace and the error stream.
 */
#include "run/stages.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <vector>

#include "support/fortran_format.hpp"
#include "support/stop.hpp"

namespace driver {

using support::CellArray;
using support::list_line;

namespace {

// The map files, a line per cell (k outer, j inner); stops with 222 on a
// number outside 1..nlayers.
void write_map(const input::RunParameters& run, const CellArray<int>& matnum, OutputFile& map_file,
               OutputFile& gnu_file, std::ostream& out) {
  // Each cell's line goes to both files before its number is checked, so the files end with the
  // offending cell.
  for (int k = 1; k <= run.ny; ++k) {
    for (int j = 1; j <= run.nx; ++j) {
      list_line(map_file.stream(), {matnum(j, k)});
      list_line(gnu_file.stream(), {j, k, matnum(j, k)});
      // The bounds are inclusive: with nlayers = 3, numbers 1, 2 and 3 pass and 0 or 4 stop the
      // run.
      if (matnum(j, k) < 1 || matnum(j, k) > run.nlayers) {
        list_line(out, {"j,k, matnum(j,k) ", j, k, matnum(j, k)});
        // Both files are flushed before the throw, so the lines written so far reach the disk even
        // though the stop unwinds past the code that owns the files.
        map_file.flush();
        gnu_file.flush();
        throw support::Stop{222};
      }
    }
  }
}

}  // namespace

// The material map: every cell takes material 1 (whatever the layer stack
// gave it), the map files list it, and a number outside 1..nlayers stops the
// run.
void assign_material_map(const input::RunParameters& run, CellArray<int>& matnum, OutputFile& map_file,
                         OutputFile& gnu_file, std::ostream& out) {
  // Every cell is overwritten here, so this map never carries a layer stack's numbers;
  // write_layer_map is the path that keeps them.
  for (int k = 1; k <= run.ny; ++k)
    for (int j = 1; j <= run.nx; ++j) matnum(j, k) = 1;
  write_map(run, matnum, map_file, gnu_file, out);
}

void write_layer_map(const input::RunParameters& run, const CellArray<int>& matnum, OutputFile& map_file,
                     OutputFile& gnu_file, std::ostream& out) {
  write_map(run, matnum, map_file, gnu_file, out);
}


CellArray<int> apply_cell_properties(const input::CellProperties& given, const input::RunParameters& run,
                                     const CellArray<int>* stack, input::LayerTable& layers, CellArray<double>& phi) {
  // A cell's starting record is its layer in `stack` when one is given, else 1.
  CellArray<int> records(run.nx, run.ny);
  for (int k = 1; k <= run.ny; ++k)
    for (int j = 1; j <= run.nx; ++j) records(j, k) = stack != nullptr ? (*stack)(j, k) : 1;
  // New records are numbered after the existing layers and never below 3. With nlayers = 3 and two
  // rows, the cells get records 4 and 5 and the table holds 5.
  int next = std::max(run.nlayers, 2);
  input::hold_layers(layers, next + static_cast<int>(given.rows.size()));
  for (const input::CellProperties::Row& row : given.rows) {
    ++next;
    // The copy is taken from the cell's current record. If two rows name the same cell, the second
    // row starts from the record the first one made, not from the layer.
    input::copy_layer_record(layers, records(row.j, row.k), next);
    for (std::size_t n = 0; n < given.names.size(); ++n) {
      (layers.*(input::layer_value(given.names[n])))(next) = row.values[n];
      // The water proportion is also kept in the per-cell array, because phi is read from there as
      // well as from the record.
      if (given.names[n] == "phi_layer_m") phi(row.j, row.k) = row.values[n];
    }
    // The map now points at the new record.
    records(row.j, row.k) = next;
  }
  return records;
}

CellArray<char> first_cell_of_each_layer(const CellArray<int>& matnum) {
  // The scan runs j outer and k inner, so the marked cell is the first met in that order, not the
  // first a map file lists.
  CellArray<char> first(matnum.nx(), matnum.ny());
  std::vector<char> seen;
  for (int j = 1; j <= matnum.nx(); ++j)
    for (int k = 1; k <= matnum.ny(); ++k) {
      const auto m = static_cast<std::size_t>(matnum(j, k));
      // `seen` grows to the largest material number met, so material numbers index it directly.
      if (m >= seen.size()) seen.resize(m + 1, 0);
      first(j, k) = seen[m] ? 0 : 1;
      seen[m] = 1;
    }
  return first;
}

// The four checks are tried in a fixed order, and only the first one failed by at least one cell
// stops the run; the others go unreported.
void stop_on_failing_cell(const std::string& program, const rockphysics::CellChecks& checks, std::ostream& out) {
  struct Check {
    const rockphysics::CellChecks::Tally& tally;
    const char* what;
    int code;
  };
  for (const Check& c : {Check{checks.lambda1, "lambda1 <= 0", 12345}, Check{checks.lambda3, "lambda3 <= 0", 12346},
                         Check{checks.control1, "control1 < 0", 99999},
                         Check{checks.control2, "control2 < 0", 99998}}) {
    if (c.tally.cells == 0) continue;
    // The cell is named twice: on the trace as a list-directed line, and on the error stream with
    // the count of failing cells.
    list_line(out, {" layer stack: cell j,k fails the check, value ", c.tally.j, c.tally.k, c.tally.value});
    char text[300];
    std::snprintf(text, sizeof text, "%s: cell (%d,%d) has %s (%.6g; %lld cells fail it): with --layer-stack every "
                  "cell is checked\n",
                  program.c_str(), c.tally.j, c.tally.k, c.what, c.tally.value, c.tally.cells);
    std::cerr << text;
    throw support::Stop{c.code};
  }
}

// Frequency of cycle i of the logarithmic sweep; a one-frequency sweep is frec_min.
double sweep_frequency(int i, const input::RunParameters& run, double log_max, double log_min) {
  return sweep_frequency(i, run.nfrec, run.frec_min, log_max, log_min);
}

double sweep_frequency(int i, int points, double frec_min, double log_max, double log_min) {
  // A one-point sweep returns frec_min whatever the logarithmic bounds are, which also avoids
  // dividing by zero.
  if (points == 1) return frec_min;
  // The counts pass through float before the division. Example: points = 3, log_min = 1, log_max =
  // 3, i = 2 gives step = 1 * 2 / 2 = 1 and a frequency of 10^2 = 100 Hz.
  const double step = static_cast<double>(static_cast<float>(i - 1)) * (log_max - log_min) /
                      static_cast<double>(static_cast<float>(points - 1));
  return std::pow(10.0, step + log_min);
}

// With inertia kept, the test measures the modulus of the sample only while
// the sample is much smaller than the wavelength: beyond a tenth of the fast
// P wavelength of cell (1,1) the result is a resonance of the sample, not a
// modulus. A warning on the error stream (the trace stays as it is), once.
void warn_if_not_quasi_static(const std::string& program, double sample_length, double frec,
                              const planewave::CellVelocities& waves, bool& warned) {
  // The fastest of the three P velocities sets the wavelength. Example: vp = 3000 m/s at 1000 Hz
  // gives 3 m, so a sample over 0.3 m warns.
  const double fast = std::max({waves.vp[0], waves.vp[1], waves.vp[2]});
  const double wavelength = fast / frec;
  // The negated comparison also returns silently when the length or the wavelength is NaN.
  if (warned || !(sample_length > 0.1 * wavelength)) return;
  warned = true;
  char text[320];
  std::snprintf(text, sizeof text,
                "%s: warning: the sample (%.6g m) is not small beside the fast P wavelength of cell (1,1) at "
                "%.6g Hz (%.6g m): beyond a tenth of it the inertial test reports a resonance of the sample, "
                "not its modulus\n",
                program.c_str(), sample_length, frec, wavelength);
  std::cerr << text;
}

void warn_of_failing_cells(const std::string& program, const rockphysics::CellChecks& checks, long long cells,
                           std::ostream& err) {
  struct Check {
    const rockphysics::CellChecks::Tally& tally;
    const char* what;
  };
  // Unlike stop_on_failing_cell, this loop never throws: every failed check gets its own warning.
  for (const Check& c : {Check{checks.lambda1, "lambda1 <= 0 (the frame of solid 1)"},
                         Check{checks.lambda3, "lambda3 <= 0 (the frame of solid 3)"},
                         Check{checks.control1, "control1 < 0 (the friction form f11 f22 - f12^2)"},
                         Check{checks.control2, "control2 < 0 (the friction form b11 b22 - b12^2)"}}) {
    if (c.tally.cells == 0) continue;
    char text[400];
    std::snprintf(text, sizeof text,
                  "%s: warning: %lld of %lld cells have %s, the first cell (%d,%d) with %.6g; the run stops on "
                  "this check in cell (1,1) only, so their coefficients are used as they are and the results "
                  "may not be physical\n",
                  program.c_str(), c.tally.cells, cells, c.what, c.tally.j, c.tally.k, c.tally.value);
    err << text;
  }
}

void explain_negative_lambda1(const std::string& program, const input::DataFile& file,
                              const rockphysics::CellChecks::Tally& stopped, int layer, std::ostream& err) {
  char cell[120];
  std::snprintf(cell, sizeof cell, "cell (%d,%d) has lambda1 = %.6g <= 0", stopped.j, stopped.k, stopped.value);
  // `layer` only chooses which phi_layer_m the message quotes; the cell and value come from
  // `stopped`.
  err << program << ": " << cell
      << " (stop 12345): the composite's coefficients of solid 1 do not describe an elastic solid there.\n"
         "  Usually the water proportion is too low for the model's frame (phi_layer_m of layer "
      << layer << " is " << file.layers.phi_layer_m(layer)
      << "; in the fractal model the porosity.frac value of the cell), or a modulus of the data file was read "
         "with implied decimals (a number written without a decimal point, such as akf = 2250000000, reads with "
         "the decimals of its field; the data file's warnings name such lines).\n";
}

}  // namespace driver
