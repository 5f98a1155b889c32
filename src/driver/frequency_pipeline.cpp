#include "driver/frequency_pipeline.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/stop.hpp"

namespace driver {
namespace {

// What a factorizing process sends back: the outcome, then n complex values.
struct Header {
  int status;
  int symmetric;
  long long flag;
  long long storage;
  long long n;
};

bool write_all(int fd, const void* data, std::size_t bytes) {
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t w = ::write(fd, p, bytes);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    bytes -= static_cast<std::size_t>(w);
  }
  return true;
}

bool read_all(int fd, void* data, std::size_t bytes) {
  char* p = static_cast<char*>(data);
  while (bytes > 0) {
    const ssize_t r = ::read(fd, p, bytes);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    bytes -= static_cast<std::size_t>(r);
  }
  return true;
}

solver::Outcome factorize_and_solve(solver::SparseSolver& sparse, const fem::YaleSystem& system,
                                    std::vector<fem::cplx>& z) {
  const solver::Outcome f = sparse.factorize(system);
  if (f.status != solver::Outcome::Status::Ok) return f;
  return sparse.solve(system, z);
}

}  // namespace

FrequencyPipeline::FrequencyPipeline(solver::SparseSolver& sparse, int in_flight)
    : sparse_(sparse), in_flight_(in_flight < 1 ? 1 : in_flight) {}

FrequencyPipeline::~FrequencyPipeline() {
  for (Pending& p : queue_) {
    if (p.pid > 0) {
      ::kill(p.pid, SIGKILL);
      ::waitpid(p.pid, nullptr, 0);
    }
    if (p.fd >= 0) ::close(p.fd);
  }
}

void FrequencyPipeline::start(fem::YaleSystem system) {
  Pending p;
  if (in_flight_ > 1) {
    int fds[2];
    if (::pipe(fds) == 0) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        // The factorizing process: writes nothing but its answer, and ends
        // without running the exit handlers of the run (its buffers belong
        // to the run's own process).
        ::close(fds[0]);
        std::vector<fem::cplx> z;
        const solver::Outcome out = factorize_and_solve(sparse_, system, z);
        const Header h{static_cast<int>(out.status), out.symmetric ? 1 : 0, out.flag, out.storage,
                       static_cast<long long>(z.size())};
        const bool ok = write_all(fds[1], &h, sizeof h) &&
                        (out.status != solver::Outcome::Status::Ok ||
                         write_all(fds[1], z.data(), z.size() * sizeof(fem::cplx)));
        ::_exit(ok ? 0 : 1);
      }
      ::close(fds[1]);
      if (pid > 0) {
        p.pid = pid;
        p.fd = fds[0];
        queue_.push_back(std::move(p));
        return;  // the system lives on in the factorizing process
      }
      ::close(fds[0]);
    }
    // No process could be made: factorize here, one frequency at a time.
    in_flight_ = 1;
  }
  p.system = std::move(system);
  queue_.push_back(std::move(p));
}

solver::Outcome FrequencyPipeline::finish(std::vector<fem::cplx>& z) {
  Pending p = std::move(queue_.front());
  queue_.pop_front();
  if (p.pid < 0) return factorize_and_solve(sparse_, p.system, z);

  Header h{};
  bool ok = read_all(p.fd, &h, sizeof h);
  if (ok && h.status == static_cast<int>(solver::Outcome::Status::Ok)) {
    z.resize(static_cast<std::size_t>(h.n));
    ok = read_all(p.fd, z.data(), z.size() * sizeof(fem::cplx));
  }
  ::close(p.fd);
  int wstatus = 0;
  ::waitpid(p.pid, &wstatus, 0);
  if (!ok) {
    const std::string how = WIFSIGNALED(wstatus) ? "was killed by signal " + std::to_string(WTERMSIG(wstatus)) +
                                                       (WTERMSIG(wstatus) == SIGKILL ? " (out of memory?)" : "")
                                                 : "ended with status " + std::to_string(WEXITSTATUS(wstatus));
    throw support::Failure(support::kStatusNoMemory,
                           "the process factorizing a frequency " + how + "; try --in-flight 1");
  }
  solver::Outcome out;
  out.status = static_cast<solver::Outcome::Status>(h.status);
  out.flag = h.flag;
  out.storage = h.storage;
  out.symmetric = h.symmetric != 0;
  return out;
}

}  // namespace driver
