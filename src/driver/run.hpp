#pragma once
#include <istream>
#include <ostream>

#include "driver/options.hpp"
#include "driver/profile.hpp"

namespace driver {

// One run of a program in the current working directory: data file on `in`,
// trace on `out`. Returns the program's normal stop code when every cycle
// is written; a run that stops early throws support::Stop (its stop code)
// or support::Failure.
int run(const Profile& profile, const RunOptions& options, std::istream& in, std::ostream& out);

// The program main shared by the three programs: reads the options, runs,
// reports the stop on the error stream and returns the exit status.
int main_for(const Profile& profile, char** argv);

}  // namespace driver
