#pragma once
// The command line of fractal_porosity and how it becomes the options of a
// field, possibly taking the grid and the mean from a data file.
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "fractal/field_options.hpp"
#include "input/data_file.hpp"
#include "support/cell_array.hpp"
#include "support/command_line.hpp"

namespace fractal {

// What the command line gave, option by option (unset when not given).
struct Request {
  bool help = false;
  std::optional<int> nx, ny;
  std::optional<double> length, mean, std_dev, corr, corr_x, corr_y, hurst, min, max;
  std::optional<std::uint64_t> seed;
  std::string output = "porosity.frac";
  std::string properties;  // --properties: a cell-properties table of the field as well; empty when none
  std::optional<std::pair<double, double>> permeability;  // --permeability K0,N

  std::string from;  // data file to take the grid (and the mean) from; empty when none
};

// Parses the arguments after the program name ("--nx 64" or "--nx=64").
// Throws Failure (kStatusInput) on an unknown option, a missing or malformed
// value, an option given twice or a stray argument.
Request parse_command_line(const std::vector<std::string>& args);

// The text printed by --help.
std::string usage();

// The options of the field itself, --std, --corr, --corr-x, --corr-y,
// --hurst, --seed, --min and --max, added to a table of options (here and in
// the programs' --realizations), their values going to `r`. `condition` says
// in the usage when they apply ("" for fractal_porosity, whose field needs
// them; e.g. "with --realizations").
void add_field_options(support::CommandLine& cl, Request& r, const std::string& condition);

// A request made definite: every option of the field, where to write it and,
// with --from, the data file it was made for.
struct Plan {
  FieldOptions field;
  std::string output;
  std::string properties;                                 // --properties, empty when none
  std::optional<std::pair<double, double>> permeability;  // capa_1_0 = K0 (phi / mean)^N
  std::string data_path;               // --from, empty when none
  std::optional<input::DataFile> data; // its contents
};

// The field of the grid of a data file already read (`name` in messages),
// as --from makes it: nx, ny and sample_length from the file, the mean from
// --mean or else phi_layer_m of layer 1, the other options from `r` (the
// grid options of `r` are not looked at). Throws Failure (kStatusInput) when
// an option is missing or invalid.
FieldOptions field_for(const Request& r, const input::DataFile& data, const std::string& name);

// Reads the --from data file (with the programs' own reader, so a refused
// file gets their messages), takes nx, ny and sample_length from it and, unless
// --mean is given, the mean from phi_layer_m of layer 1; checks that every
// option is given and valid. Throws Failure (kStatusInput) otherwise.
Plan make_plan(const Request& r);

// Warnings about a generated field and the data file it was made for: a
// layered data file (model 0) does not read the field; in the permafrost model
// a cell whose water proportion reaches phi_a_m of layer 1 (the material of
// every cell in the fractal model) leaves no room for ice and stops the run.
std::vector<std::string> data_file_warnings(const Plan& p, const support::CellArray<double>& phi);

}  // namespace fractal
