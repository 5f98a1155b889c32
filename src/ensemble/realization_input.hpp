#pragma once
// The data file as the realizations of an ensemble read it.
#include <string>

#include "run/program_main.hpp"

namespace ensemble {

// The data file's text, read whole by the ensemble, and what the standard
// input of a realization reads when the data file comes on standard input:
// the same file from the same place when standard input is one (so that
// the realization's results table names it as the program reading it there
// would), else (a pipe) a copy in memory. A realization given the data file
// as an argument reads it there itself.
class DataForRealizations {
 public:
  // Reads the data file of `call`; throws support::Failure (kStatusFile)
  // when the copy in memory cannot be made.
  explicit DataForRealizations(const driver::EnsembleCall& call);
  ~DataForRealizations();
  DataForRealizations(const DataForRealizations&) = delete;
  DataForRealizations& operator=(const DataForRealizations&) = delete;

  const std::string& text() const { return text_; }
  // The file a realization's standard input reads, "" when it reads the
  // data file argument; a /proc/self/fd/N name is opened afresh by each.
  const std::string& standard_input() const { return path_; }
  long long offset() const { return offset_; }  // where in it the data file begins

 private:
  std::string text_;
  std::string path_;
  long long offset_ = 0;
  int memory_ = -1;  // the copy in memory (memfd), -1 when none
};

}  // namespace ensemble
