#pragma once
// The journal of a sweep, which lets a sweep that ended early (interrupted, a
// failure, a stop) be taken up again with --resume. Beside its result files a
// sweep keeps two hidden files, removed at its normal end:
//   .rockfem.resume        what the run was (program, data file, the options
//                          that decide its numbers, fingerprints of the data
//                          file's echo, of porosity.frac and of the cell
//                          properties, of the trace before the first cycle)
//                          and, per finished cycle, the size of every result
//                          file and of the trace copy once the cycle was
//                          written;
//   .rockfem.resume.trace  the trace of the finished cycles.
// A resumed run checks that it is the same run, cuts every file back to its
// last finished cycle, writes the kept cycles' trace again and computes the
// cycles after it: its files and trace are those of a run that was never
// interrupted.
#include <cstdint>
#include <map>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "run/options.hpp"

namespace driver {

// What makes two runs the same run: their numbers can only differ if one of
// these differs.
struct RunRecord {
  std::string program;
  std::string data_label;      // the data file as the results table names it
  std::string options;         // the options that decide the numbers, as text
  std::string echo;            // fingerprint of the data file's echo on the trace
  std::string porosity;        // of porosity.frac ("-": none read)
  std::string cell_properties; // of the --cell-properties file ("-": none)
  int cycles = 0;
};

// The options that decide a sweep's numbers (--quiet, -o and --in-flight do
// not), in one text.
std::string deciding_options(const RunOptions& options);

// A fingerprint of a text, and of a file's bytes ("-" when there is no file).
std::string fingerprint(const std::string& bytes);
std::string file_fingerprint(const std::string& path);

// The trace's stream buffer: passes every byte on to the trace, and keeps a
// fingerprint of what went by and, while asked to, the bytes themselves.
class TraceRecorder : public std::streambuf {
 public:
  explicit TraceRecorder(std::streambuf* trace) : trace_(trace) {}
  // The fingerprint of the bytes since the last call (or the start).
  std::string take_fingerprint();
  // The bytes written since the last call (kept from the first call on).
  std::string take_bytes();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  void record(const char* s, std::size_t n);
  std::streambuf* trace_;
  std::uint64_t hash_ = 14695981039346656037ull;
  bool keeping_ = false;
  std::string bytes_;
};

// Sizes of the files of a sweep after a cycle (in the journal's file order),
// and of the trace copy.
struct CycleSizes {
  std::vector<std::uintmax_t> files;
  std::uintmax_t trace = 0;
};

class SweepJournal {
 public:
  // A sweep without --resume: the journal of an earlier run of the folder
  // goes (before the result files are opened).
  static void discard_earlier();

  // The journal of the interrupted run for --resume: null when the folder has
  // none; status 2 when it cannot be read.
  static std::optional<SweepJournal> load();

  // A new journal for `record`, the result files `files` (as named on disk)
  // of `sizes` bytes once their headers are written.
  SweepJournal(const RunRecord& record, const std::vector<std::string>& files);

  // For --resume: the status-2 refusal saying what differs when `now` is not
  // the recorded run; then the cycles the files hold whole (the last record
  // whose sizes the files reach) and their sizes by file name. Refused when
  // a file is missing or shorter than its header.
  void check_same_run(const RunRecord& now) const;
  int kept_cycles() const;
  std::map<std::string, std::uintmax_t> kept_sizes() const;
  // The trace of the kept cycles, as the interrupted run wrote it.
  std::string kept_trace() const;
  // The fingerprint of the trace before the first cycle: refused when the
  // recorded one differs. The journal is then written again as it is kept
  // (the later records go) and goes on from there.
  void check_sample_and_continue(const std::string& sample);

  // A new run: the fingerprint of its trace before the first cycle.
  void start_cycles(const std::string& sample);
  // Cycle `index` is written: its trace block is kept and the sizes recorded.
  void cycle_done(int index, const std::string& trace_block);
  // The normal end: both files go.
  void finish();

 private:
  SweepJournal() = default;
  void write_head(bool with_sample);
  void append(const std::string& line);

  RunRecord record_;
  std::vector<std::string> files_;
  std::string sample_;                    // "" until the cycles start
  std::vector<CycleSizes> cycles_;        // [0]: after the headers, [i]: after cycle i
  int kept_ = 0;                          // --resume: the cycles kept
};

}  // namespace driver
