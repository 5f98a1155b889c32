#include "ensemble/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/stop.hpp"

namespace ensemble {
namespace {

// What the child may call between fork and exec: async-signal-safe calls
// only (the parent may have threads, e.g. of the BLAS), on strings prepared
// before the fork.
void write_error(const char* what) {
  const char* reason = std::strerror(errno);  // a table lookup
  const std::size_t a = std::strlen(what), b = std::strlen(reason);
  if (::write(2, what, a) < 0 || ::write(2, ": ", 2) < 0 || ::write(2, reason, b) < 0 || ::write(2, "\n", 1) < 0) {
    // nothing left to tell it to
  }
}

[[noreturn]] void become(const Launch& l, char* const* argv, char* const* envp, pid_t parent) {
  // ends with the ensemble's process, however that ends
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
  const int out = ::open(l.standard_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const int err = ::open(l.standard_error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0 || err < 0 || ::dup2(err, 2) < 0) ::_exit(127);
  if (::dup2(out, 1) < 0) {
    write_error(l.standard_output.c_str());
    ::_exit(127);
  }
  const char* input = l.standard_input.empty() ? "/dev/null" : l.standard_input.c_str();
  const int in = ::open(input, O_RDONLY);
  if (in < 0 || ::lseek(in, static_cast<off_t>(l.standard_input_offset), SEEK_SET) < 0 || ::dup2(in, 0) < 0) {
    write_error(input);
    ::_exit(127);
  }
  if (::chdir(l.working_folder.c_str()) != 0) {
    write_error(l.working_folder.c_str());
    ::_exit(127);
  }
  // the default actions of SIGINT and SIGTERM until the program sets its own
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  ::execve("/proc/self/exe", argv, envp);
  write_error("/proc/self/exe");
  ::_exit(127);
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

ChildProcess::ChildProcess(const Launch& launch) {
  std::vector<std::string> args = launch.argv, env = launch.environment;
  const std::vector<char*> argv = pointers_to(args), envp = pointers_to(env);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) {
    const int e = errno;
    throw support::Failure(support::kStatusWorker,
                           std::string("cannot start the process of a realization (fork: ") + std::strerror(e) + ")");
  }
  if (pid_ == 0) become(launch, argv.data(), envp.data(), parent);
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0 || ended_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

bool ChildProcess::ended() {
  if (ended_) return true;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_ || r < 0) {  // (r < 0: reaped elsewhere; nothing more to learn)
    ended_ = true;
    wait_status_ = r == pid_ ? status : 0;
  }
  return ended_;
}

void ChildProcess::terminate() {
  if (pid_ > 0 && !ended_) ::kill(pid_, SIGTERM);
}

int status_of(int wait_status) {
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 1;
}

}  // namespace ensemble
