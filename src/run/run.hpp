#pragma once
// One run of an experiment: the stages every program shares, in order.
#include <istream>
#include <ostream>
#include <string>

#include "experiment/experiment.hpp"
#include "run/options.hpp"

namespace driver {

// Where the data file comes from: the stream, its name in messages
// ("standard input" or the path given) and the name the results table
// records (the file standard input is redirected from, when known).
struct DataInput {
  std::istream& in;
  std::string name;
  std::string label;
  std::string folder = "";  // the data file's folder (absolute), "" for standard input
};

// One run of `experiment` in the current working directory: data file from
// `input`, trace on `out`. Returns the program's normal stop code when every
// cycle is written; a run that stops early throws support::Stop (its stop
// code) or support::Failure.
int run(Experiment& experiment, const RunOptions& options, const DataInput& input, std::ostream& out);

}  // namespace driver
