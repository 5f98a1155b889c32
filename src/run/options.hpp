#pragma once
// Command-line options of the programs. Without options a run reads its data
// file from standard input, writes in the working directory and evaluates the
// first frequency of the sweep its data file defines.
#include <ostream>
#include <string>
#include <vector>

#include "experiment/profile.hpp"
#include "fractal/command_line.hpp"

namespace driver {

struct RunOptions {
  std::string data_file;         // the data file argument; empty or "-": standard input
  std::string output_dir;        // -o: where the result files go and porosity.frac is read; empty: here
  bool quiet = false;            // no trace on standard output
  bool sweep = false;            // every frequency of the sweep, cycles 1..nfrec
  bool mixed_precision = false;  // single-precision factors refined in double precision
  int in_flight = 0;             // frequencies factorized at once in a sweep; 0: as memory allows
  bool help = false;             // print the usage and exit
  int refine = 1;                // K x K elements per cell (1: one element per cell)
  double converge = 0.0;         // > 0: refine each cycle until the main reading changes by less than this
  int max_refine = 16;           // largest K --converge may reach
  bool graded = false;           // a mesh graded toward the boundary layers (--graded)
  int max_level = 6;             // the finest grading level --converge --graded may reach
  bool max_level_given = false;
  bool layer_stack = false;      // each layer's own record, the stack of nl(1), nl(2), ... repeated
  std::string cell_properties;   // a table of values of the layer record per cell (absolute once the run starts)
  bool reduced = false;          // a sweep from a reduced model of a few solves
  double reduced_tol = 1e-6;     // the relative residual the reduced model must reach everywhere
  int points = 0;                // > 0: frequencies of a sweep, log-spaced (default nfrec)
  int mechanisms = 5;            // of the Zener model a reduced sweep writes
  bool mechanisms_given = false;
  bool resume = false;           // take up the interrupted sweep of the folder
  int realizations = 0;          // > 0: an ensemble of that many fractal samples, each a run of its own
  fractal::Request field;        // with --realizations: the options of their fields (the generator's)

  bool reads_standard_input() const { return data_file.empty() || data_file == "-"; }
};

// Parses argv[1..] (null-terminated); throws the status-2 Failure with the
// usage for an unknown option, an option given twice or a bad value.
RunOptions parse_options(const Profile& profile, char** argv);

// The arguments `args` (accepted by parse_options) without the options
// named (and their values), e.g. to run one realization of an ensemble as a
// run of its own.
std::vector<std::string> arguments_without(const Profile& profile, const std::vector<std::string>& args,
                                           const std::vector<std::string>& names);

// The usage text of a program.
void print_usage(const Profile& profile, std::ostream& out);
// The options part of it (the table every program shares).
void print_options(const Profile& profile, std::ostream& out);

}  // namespace driver
