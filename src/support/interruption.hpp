#pragma once
// SIGINT and SIGTERM (Ctrl-C, `kill`, `timeout`) during a run end it with
// kStatusInterrupted and a message on the error stream. While the run waits
// for its worker processes (an InterruptibleWait), the handler only records
// the signal: the wait ends, the run stops and reaps its workers, flushes its
// files and ends through the usual path. Anywhere else (a factorization in
// the run's own process cannot be stopped half-way) the handler writes the
// message and ends the process at once; the result files then hold the
// cycles flushed so far and the worker processes end with it (they are
// killed when their parent ends).
//
// A signal often comes twice (`timeout` sends it to the program and then to
// its whole process group): once one has been taken, the next are ignored,
// so that the stop under way ends the run, not the signal's default action.
#include <signal.h>

#include <string>

namespace support {

// Installs the handlers (in the program's own process); `program` names the
// program in the message. The async-signal-safe form takes the program's
// path (argv[0], its last component names it) and allocates nothing: it is
// called before the process has initialized anything else.
void catch_interruptions(const std::string& program);
void catch_interruptions_early(const char* argv0);

// The run's end is decided (its status known, its report being written): a
// SIGINT or SIGTERM from now on is ignored, so that the report is written
// whole and the run ends with its own status.
void run_ending();

// The run has ended with `status` (reported on the error stream already): a
// SIGINT or SIGTERM from now on ends the process quietly with that status.
void run_ended(int status);

// SIGINT and SIGTERM held back in the calling thread (and given back): around
// a fork, so that the child never runs the run's handler before it has set
// its own.
sigset_t block_interruptions();
void restore_interruptions(const sigset_t& previous);

// While one exists, a signal is only recorded (see above).
class InterruptibleWait {
 public:
  InterruptibleWait();
  ~InterruptibleWait();
  InterruptibleWait(const InterruptibleWait&) = delete;
  InterruptibleWait& operator=(const InterruptibleWait&) = delete;
};

// The signal that interrupted the run, 0 when none has arrived.
int interruption();

// Throws the status-8 Failure when a signal has arrived; `where` says what
// the run has done so far (e.g. "after cycle 3 of 10").
void check_interruption(const std::string& where = "");

// "SIGINT", "SIGTERM", ... for a message.
std::string signal_name(int signo);

// "ended with status 7", "was killed by SIGKILL (out of memory?)": how a
// child process ended, from its wait status.
std::string how_process_ended(int wait_status);

}  // namespace support
