#pragma once
// The main every program shares, and what each program adds to it.
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "experiment/profile.hpp"
#include "run/options.hpp"
#include "run/output_file.hpp"
#include "run/run.hpp"

namespace driver {

// What the command line says of a run's input and output, put in place:
// --quiet points the trace at /dev/null, the data file argument is opened
// (standard input is checked instead when there is none, or "-"), and the
// run enters the folder of -o DIR, made when missing (status 5 when it cannot
// be). Failures throw support::Failure with the status and a message naming
// the file.
class RunInput {
 public:
  RunInput(const RunOptions& options, FileBuffer& trace_buffer);
  DataInput data();

 private:
  std::ifstream file_;
  bool from_file_ = false;
  std::string name_ = "standard input";
  std::string label_;
  std::string folder_;
};

// What the main hands an ensemble of runs (--realizations): the options, the
// data file, and what it takes to run each realization as the program itself
// (its command line, and the folder the program started in, from which the
// file names of the command line are taken).
struct EnsembleCall {
  const Profile& profile;
  const RunOptions& options;
  DataInput data;
  std::string program;                 // argv[0]
  std::vector<std::string> arguments;  // argv[1..]
  std::string start_folder;
};
// Runs the ensemble (in the output folder, the trace on `out`); returns the
// normal stop code when every realization ended normally, throws
// support::Failure otherwise.
using EnsembleMain = std::function<int(const EnsembleCall&, std::ostream& out)>;

// What a program adds to the main every program shares: its usage text, its
// run (returning the normal stop code), the options it refuses beyond the
// common ones (throws support::Failure; may be empty) and its ensemble (empty
// when --realizations is not available).
struct Program {
  const Profile& profile;
  std::function<void(std::ostream&)> usage;
  std::function<int(const RunOptions&, const DataInput&, std::ostream&)> run;
  std::function<void(const RunOptions&)> refuse_options;
  EnsembleMain ensemble = {};
};

// The main every program shares: reads the options (a refusal comes with the
// program's usage), prints the usage for --help, puts the data file and the
// output folder in place, runs, reports the end on the error stream and
// returns the exit status.
int program_main(const Program& program, char** argv);

// The main of comptest, comptest_mass and sheartest.
int main_for(const Profile& profile, char** argv, EnsembleMain ensemble = {});

// The main of stiffness, and its usage text.
int stiffness_main(char** argv, EnsembleMain ensemble = {});
void print_stiffness_usage(std::ostream& out);

}  // namespace driver
