#pragma once
// The result files of a run, written the same way for every program: opened
// (and so emptied) together before the computation starts, so that an
// unwritable file is found at once and a run never leaves files of two runs
// side by side; the tables written as NAME.part and renamed at the normal end
// (a run that ends early leaves its rows there, never under the name of a
// finished table; the tables of an earlier run are removed first); every file
// handed to the operating system after each cycle, with the trace.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "experiment/experiment.hpp"
#include "run/output_file.hpp"

namespace driver {

// The name a table is written under until the normal end of the run.
std::string incomplete_name(const std::string& table);

class ResultFiles : public ResultStreams {
 public:
  // The experiment's files in their order, then the material-map files; the
  // files of graded meshes only when the run is on them (`graded`).
  ResultFiles(const std::vector<ResultFile>& files, bool graded);
  // The files of an interrupted run taken up (--resume): each experiment's
  // file keeps its first `kept` bytes (by the name it has on disk), the
  // material map is written again.
  ResultFiles(const std::vector<ResultFile>& files, bool graded, const std::map<std::string, std::uintmax_t>& kept);

  std::ostream& stream(const std::string& name) override;
  // The material-map files: the map itself is closed once written, its
  // gnuplot form stays open to the end.
  OutputFile& map() { return map_; }
  OutputFile& map_gnu() { return map_gnu_; }

  // Hands every line written so far to the operating system (status 5 on failure).
  void flush();
  // Closes every file; the tables take their own names.
  void close();
  // The tables as they are named while incomplete, for a message
  // ("the incomplete sweep table is ...").
  std::string incomplete_tables() const;
  // The experiment's files as they are named on disk now (tables as NAME.part).
  std::vector<std::string> names_on_disk() const;

 private:
  struct Entry {
    ResultFile declared;
    std::unique_ptr<OutputFile> file;
  };
  std::vector<Entry> files_;
  OutputFile map_, map_gnu_;
};

// Whether the tables of a finished run are in the folder under their own
// names (none left as NAME.part).
bool finished_tables_here(const std::vector<ResultFile>& files);
// What the incomplete table NAME.part holds.
std::string kept_table(const std::string& table);

// One progress line per finished cycle of a sweep on the error stream
// (redrawn in place on a terminal); the trace is not touched.
class Progress {
 public:
  // `first`: the first cycle computed (those before it kept from an interrupted run)
  explicit Progress(int cycles, int first = 1);
  void cycle_done(int i, double frec);

 private:
  int cycles_;
  int first_;
  std::chrono::steady_clock::time_point start_;
  bool terminal_;
};

}  // namespace driver
