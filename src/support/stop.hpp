#pragma once
// How a run ends early.
//
// A stage that must end the run writes its message lines on the trace and
// throws a Stop carrying the stop code; the program's main reports "STOP <code>"
// on the error stream, flushes everything and returns the code as exit status.
//
// A Failure is the same mechanism for conditions that are not stop codes of
// the computation itself (input that cannot be read, a coefficient that is not
// a finite number, not enough memory): main writes its message on the error
// stream and exits with the given status.
#include <stdexcept>
#include <string>

namespace support {

struct Stop {
  int code;
};

// Exit statuses of Failure (documented in the README).
inline constexpr int kStatusInput = 2;          // data file / porosity file unreadable or refused
inline constexpr int kStatusUndefinedCoef = 3;  // a cell coefficient is not a finite number
inline constexpr int kStatusNoMemory = 4;       // grid too large for the memory the run may use
inline constexpr int kStatusFile = 5;           // a result file cannot be opened for writing,
                                                // or another run holds the working folder
inline constexpr int kStatusWorker = 6;         // a process factorizing frequencies failed or ended
inline constexpr int kStatusInterrupted = 8;    // SIGINT or SIGTERM ended the run

struct Failure : std::runtime_error {
  Failure(int status_, const std::string& message) : std::runtime_error(message), status(status_) {}
  int status;
};

}  // namespace support
