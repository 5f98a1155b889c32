#pragma once
// A realization of an ensemble runs as the program itself, in a process of
// its own: forked, then replaced by the program's own executable with an
// argument vector (no shell), in a given working folder, its standard output
// and error stream going to files and its standard input reading a data
// file. The object owns the process: it dies with the ensemble's process
// (however that ends: the kernel kills it then) and with the object.
#include <sys/types.h>

#include <string>
#include <vector>

namespace ensemble {

// How a child process is started.
struct Launch {
  std::vector<std::string> argv;         // argv[0]: the name the program was started by
  std::string working_folder;            // where it runs (absolute)
  std::string standard_output;           // file made (emptied) for its standard output (absolute)
  std::string standard_error;            // likewise for its error stream
  std::string standard_input;            // file its standard input reads (e.g. /proc/self/fd/N), "" for /dev/null
  long long standard_input_offset = 0;   // where in it the data begin
  std::vector<std::string> environment;  // "NAME=VALUE", the whole environment
};

class ChildProcess {
 public:
  // Forks and executes the program (/proc/self/exe). Throws support::Failure
  // (kStatusWorker) when no process can be made. A child that cannot execute
  // writes why on its error stream and ends with status 127.
  explicit ChildProcess(const Launch& launch);
  ~ChildProcess();  // kills (SIGKILL) and reaps a process still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Whether it has ended (without waiting); then its wait status.
  bool ended();
  int wait_status() const { return wait_status_; }
  // Asks it to end (SIGTERM: a run then ends with its files whole).
  void terminate();

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int wait_status_ = 0;
};

// The exit status a wait status stands for: the process's own, or for a
// process killed by a signal 128 + the signal.
int status_of(int wait_status);

}  // namespace ensemble
