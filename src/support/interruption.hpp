#pragma once
// SIGINT and SIGTERM (Ctrl-C, `kill`, `timeout`) during a run. The handler
// only records the signal; the run looks at it between its stages and cycles
// and while it waits for its worker processes, then stops them, finishes the
// files it has and ends with kStatusInterrupted. A second signal of the same
// kind ends the process at once (the default action), for a computation that
// does not reach a check soon enough.
#include <string>

namespace support {

// Installs the handlers (once, in the program's own process).
void catch_interruptions();

// The signal that interrupted the run, 0 when none has arrived.
int interruption();

// Throws the status-8 Failure when a signal has arrived; `where` says what
// the run has done so far (e.g. "after cycle 3 of 10").
void check_interruption(const std::string& where = "");

// "SIGINT", "SIGTERM", ... for a message.
std::string signal_name(int signo);

}  // namespace support
