#pragma once
#include <istream>
#include <ostream>
#include <string>

#include "driver/options.hpp"
#include "driver/profile.hpp"

namespace driver {

// Where the data file comes from: the stream, its name in messages
// ("standard input" or the path given) and the name the results table
// records (the file standard input is redirected from, when known).
struct DataInput {
  std::istream& in;
  std::string name;
  std::string label;
};

// One run of a program in the current working directory: data file from
// `input`, trace on `out`. Returns the program's normal stop code when every
// cycle is written; a run that stops early throws support::Stop (its stop
// code) or support::Failure.
int run(const Profile& profile, const RunOptions& options, const DataInput& input, std::ostream& out);

// The program main shared by the three programs: reads the options, runs,
// reports the stop on the error stream and returns the exit status.
int main_for(const Profile& profile, char** argv);

}  // namespace driver
