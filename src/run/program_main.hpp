#pragma once
// The main every program shares, and what each program adds to it.
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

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

// What a program adds to the main every program shares: its usage text, its
// run (returning the normal stop code) and the options it refuses beyond the
// common ones (throws support::Failure; may be empty).
struct Program {
  const Profile& profile;
  std::function<void(std::ostream&)> usage;
  std::function<int(const RunOptions&, const DataInput&, std::ostream&)> run;
  std::function<void(const RunOptions&)> refuse_options;
};

// The main every program shares: reads the options (a refusal comes with the
// program's usage), prints the usage for --help, puts the data file and the
// output folder in place, runs, reports the end on the error stream and
// returns the exit status.
int program_main(const Program& program, char** argv);

// The main of comptest, comptest_mass and sheartest.
int main_for(const Profile& profile, char** argv);

// The main of stiffness, and its usage text.
int stiffness_main(char** argv);
void print_stiffness_usage(std::ostream& out);

}  // namespace driver
