// SIGINT and SIGTERM during a run end it with the interrupted status and a
// message; once the run has ended, a signal (mpirun ending the other ranks)
// keeps the run's own status and says nothing.
#include "support/interruption.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/stop.hpp"

namespace {

struct Ended {
  int status;
  std::string errors;
};

// Forks a process that installs the handlers, optionally ends its run with
// `final_status`, then sends itself `signo`; returns its exit status and what
// it wrote on the error stream.
Ended signal_in_child(int signo, int final_status) {
  int err[2];
  EXPECT_EQ(::pipe(err), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], 2);
    ::close(err[0]);
    support::catch_interruptions("prog");
    if (final_status >= 0) support::run_ended(final_status);
    ::raise(signo);
    ::_exit(99);  // not reached: the handler ends the process
  }
  ::close(err[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(err[0]);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text};
}

TEST(Interruption, DuringTheRunEndsWithItsStatusAndAfterTheEndKeepsTheRunsOwn) {
  struct Case {
    int signo;
    int final_status;  // -1: the run has not ended
    int status;
    const char* errors;
  };
  const Case cases[] = {
      {SIGTERM, -1, support::kStatusInterrupted, "prog: interrupted by SIGTERM\n"},
      {SIGINT, -1, support::kStatusInterrupted, "prog: interrupted by SIGINT\n"},
      {SIGTERM, 7, 7, ""},
      {SIGINT, 45678, 45678 % 256, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.signo) + " after status " + std::to_string(c.final_status));
    const Ended e = signal_in_child(c.signo, c.final_status);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.errors, c.errors);
  }
}

}  // namespace
