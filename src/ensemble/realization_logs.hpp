#pragma once
// How a realization's run ended, in words: from its exit status and what it
// wrote on its error stream (kept in its folder).
#include <string>

#include "experiment/profile.hpp"

namespace ensemble {

// The file of a realization's folder holding its error stream.
inline constexpr const char* kErrorsFile = "errors.txt";

struct RealizationEnd {
  bool normal = false;  // the program's normal stop
  // The status of the run: the code of its "STOP <code>" line when it wrote
  // one (its exit status keeps the low 8 bits only), else its exit status;
  // kStatusWorker for a process killed by a signal.
  int status = 0;
  // "normal end (status 7)", "stop 12345 (...)", "status 2: <its message>",
  // "was killed by SIGKILL (out of memory?)", with the warnings counted.
  std::string summary;
};

// The end of the run in `folder` (relative to the working folder) whose
// process ended with `wait_status` (as waitpid gives it).
RealizationEnd realization_end(const std::string& folder, const driver::Profile& profile, int wait_status);

}  // namespace ensemble
