#pragma once
// The run of the stiffness program: the equivalent medium's complex stiffness
// C11, C13, C33, C55 of a sample and its quasi-P and quasi-SV waves by angle.
#include <istream>
#include <ostream>

#include "driver/options.hpp"
#include "driver/profile.hpp"
#include "driver/run.hpp"

namespace driver {

// The profile of the program: comptest's data file, traces and coefficients.
const Profile& stiffness_profile();

// The usage text of the program.
void print_stiffness_usage(std::ostream& out);

// One run in the current working directory: data file from `input`, trace on
// `out`. Returns the normal stop code (7) when every frequency is written; a
// run that stops early throws support::Stop or support::Failure.
int run_stiffness(const RunOptions& options, const DataInput& input, std::ostream& out);

// The program's main: options, run, the stop reported on the error stream;
// returns the exit status.
int stiffness_main(char** argv);

}  // namespace driver
