#pragma once
// Stages of a run that are neither the experiment's nor the plan's: the
// material map, the frequencies of the sweep and the warnings of a cycle.
#include <ostream>
#include <string>

#include "input/cell_properties.hpp"
#include "input/data_file.hpp"
#include "planewave/plane_waves.hpp"
#include "rockphysics/cell_checks.hpp"
#include "run/output_file.hpp"
#include "support/cell_array.hpp"

namespace driver {

// The material map of every cell, listed in the map files; stops with 222 on a
// number outside 1..nlayers.
void assign_material_map(const input::RunParameters& run, support::CellArray<int>& matnum, OutputFile& map_file,
                         OutputFile& gnu_file, std::ostream& out);
// The same keeping the layer of every cell (a layer stack).
void write_layer_map(const input::RunParameters& run, const support::CellArray<int>& matnum, OutputFile& map_file,
                     OutputFile& gnu_file, std::ostream& out);

// The record of every cell when cells have properties of their own: each
// cell given gets a record of its own, a copy of its layer's (`stack`, else
// layer 1) with the values of the file, and its water proportion when the
// file gives it.
support::CellArray<int> apply_cell_properties(const input::CellProperties& given, const input::RunParameters& run,
                                              const support::CellArray<int>* stack, input::LayerTable& layers,
                                              support::CellArray<double>& phi);

// The first cell of each layer (j outer, k inner), marked.
support::CellArray<char> first_cell_of_each_layer(const support::CellArray<int>& matnum);

// A layer stack stops on a check of the coefficient stages that any cell
// fails: the check's stop code, after a message naming the cell (trace and
// error stream).
void stop_on_failing_cell(const std::string& program, const rockphysics::CellChecks& checks, std::ostream& out);

// Frequency of cycle i of the logarithmic sweep; a one-frequency sweep is frec_min.
double sweep_frequency(int i, const input::RunParameters& run, double log_max, double log_min);
// The same for a sweep of `points` frequencies over the data file's band.
double sweep_frequency(int i, int points, double frec_min, double log_max, double log_min);

// With inertia kept, the test measures the modulus of the sample only while
// the sample is much smaller than the wavelength: a warning on the error
// stream (once: `warned`) beyond a tenth of the fast P wavelength of cell (1,1).
void warn_if_not_quasi_static(const std::string& program, double sample_length, double frec,
                              const planewave::CellVelocities& waves, bool& warned);

// The cells other than (1,1) that fail a check of the coefficient stages
// (which stop the run in cell (1,1) only): one warning per check on `err`,
// naming the first such cell, its value and how many cells fail; their
// coefficients are used as they are.
void warn_of_failing_cells(const std::string& program, const rockphysics::CellChecks& checks, long long cells,
                           std::ostream& err);

// What stop 12345 (lambda1 <= 0 in cell (1,1), or in the first cell of a
// layer of a stack) means, in plain words on `err`.
void explain_negative_lambda1(const std::string& program, const input::DataFile& file,
                              const rockphysics::CellChecks::Tally& stopped, int layer, std::ostream& err);

}  // namespace driver
