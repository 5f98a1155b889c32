#pragma once
// The result files of a run and the checks that make a failed write a failed
// run: a full disk or an unwritable file ends the run with status 5 and a
// message naming the file and the reason the operating system gives, instead
// of leaving a cut file behind a normal stop.
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>

namespace driver {

// A write-only stream buffer on a file descriptor that remembers why the
// first write failed (errno), so that the message can name the reason even
// when the failure is found later.
class FileBuffer : public std::streambuf {
 public:
  FileBuffer();
  ~FileBuffer() override;
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;

  // Creates or empties `name`; returns the errno of a failed open, 0 on success.
  int open(const std::string& name);
  // Opens `name` keeping its first `keep` bytes (what follows is cut) and
  // writes after them.
  int open_keeping(const std::string& name, std::uintmax_t keep);
  // Writes to an open descriptor it does not own (standard output).
  void attach(int fd);
  // Flushes and closes (a descriptor it owns); false when anything failed.
  bool close();
  // The errno of the first failed write or close, 0 when none failed.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool drain();
  int fd_ = -1;
  bool owned_ = false;
  int error_ = 0;
  char buffer_[1 << 16];
};

// A result file, opened (and emptied) when constructed.
class OutputFile {
 public:
  // Throws the status-5 Failure when the file cannot be opened.
  explicit OutputFile(std::string name);
  // A file of an interrupted run, taken up after its first `keep` bytes.
  OutputFile(std::string name, std::uintmax_t keep);

  std::ostream& stream() { return stream_; }
  const std::string& name() const { return name_; }

  // Hands what was written to the operating system; throws the status-5
  // Failure when that (or any earlier write) failed.
  void flush();
  // Flushes and closes; throws the status-5 Failure when either fails.
  void close();

 private:
  std::string name_;
  FileBuffer buffer_;
  std::ostream stream_;
};

// Flushes `out` (the trace, named `name` in messages) and throws the
// status-5 Failure when it, or any earlier write to it, has failed.
void check_written(std::ostream& out, const std::string& name);

// The status-5 Failure for `name` and the errno `err`.
[[noreturn]] void throw_write_failure(const std::string& name, int err);

}  // namespace driver
