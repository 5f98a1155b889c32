/*
 * Turns a finished realization's errors file and wait status into a RealizationEnd. Warnings are
 * counted, a STOP line's code is kept, progress lines are dropped, and the other lines are joined
 * into the reason. Then the status picks between a normal end, a signal, a stop code and a plain
 * exit status.
 */
#include "ensemble/realization_logs.hpp"

#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <vector>

#include "ensemble/child_process.hpp"
#include "support/interruption.hpp"
#include "support/stop.hpp"

namespace ensemble {

RealizationEnd realization_end(const std::string& folder, const driver::Profile& profile, int wait_status) {
  const std::string errors_file = folder + "/" + kErrorsFile;
  const std::string warning_prefix = profile.name + ": warning: ";
  const std::string prefix = profile.name + ": ";
  // Progress lines such as "cycle 3 of 10, ..." are no reason for failure.
  static const std::regex progress(R"(^cycle [0-9]+ of [0-9]+, .*)");
  static const std::regex stop_line(R"(^STOP ([0-9]+)$)");
  int warnings = 0;
  int stop_code = -1;
  std::vector<std::string> reasons;
  std::ifstream in(errors_file);
  bool in_message = false;  // a message ends at its first empty line (the usage follows)
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (line.rfind(warning_prefix, 0) == 0) {
      ++warnings;
      in_message = false;
    } else if (std::regex_match(line, m, stop_line)) {
      stop_code = std::stoi(m[1].str());
      in_message = false;
    } else if (line.empty()) {
      in_message = false;
    } else if (line.rfind(prefix, 0) == 0) {
      reasons.push_back(line.substr(prefix.size()));
      in_message = true;
    } else if (in_message || !std::regex_match(line, progress)) {
      reasons.push_back(line);
    }
  }
  std::string reason;
  // Reasons are joined with " / " and cut after 400 characters, so the summary stays one line of
  // bounded length.
  for (const std::string& r : reasons) reason += (reason.empty() ? "" : " / ") + r;
  if (reason.size() > 400) reason = reason.substr(0, 400) + " ...";

  RealizationEnd end;
  const std::string counted =
      warnings == 0 ? std::string() : ", " + std::to_string(warnings) + " warning(s) in " + errors_file;
  // The exit status keeps only the low 8 bits, so it is compared with the masked normal stop, and
  // a STOP line must hold the full code. With normal_stop 7, exit 7 alone or with STOP 7 is
  // normal, but exit 7 with STOP 263 is not.
  if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == (profile.normal_stop & 0xff) &&
      (stop_code < 0 || stop_code == profile.normal_stop)) {
    end.normal = true;
    end.status = profile.normal_stop;
    end.summary = "normal end (status " + std::to_string(profile.normal_stop) + ")" + counted;
    return end;
  }
  // A signal goes before a STOP line, and a STOP line, holding all the bits, goes before the exit
  // status.
  if (WIFSIGNALED(wait_status)) {
    end.status = support::kStatusWorker;
    end.summary = support::how_process_ended(wait_status);
  } else if (stop_code >= 0) {
    end.status = stop_code;
    end.summary = "stop " + std::to_string(stop_code);
  } else {
    end.status = status_of(wait_status);
    end.summary = "status " + std::to_string(end.status);
  }
  // With no message to quote, the summary points at the realization's trace file instead.
  end.summary += reason.empty() ? " (see " + folder + "/trace.txt)" : ": " + reason;
  end.summary += counted;
  return end;
}

}  // namespace ensemble
