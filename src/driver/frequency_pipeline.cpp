#include "driver/frequency_pipeline.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>

#include "support/stop.hpp"

namespace driver {
namespace {

// What a worker sends back per cycle: the outcome, then n complex values.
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

// The solve needs only the right-hand side: the matrix is released once it is
// factorized, so that two systems and their factors are never held at once.
// The solver's notes (a fallback to another strategy) go to the error stream
// as each step returns.
solver::Outcome factorize_and_solve(solver::SparseSolver& sparse, fem::YaleSystem system,
                                    std::vector<fem::cplx>& z) {
  auto noted = [](solver::Outcome out) {
    for (const std::string& note : out.notes) std::cerr << note << '\n';
    return out;
  };
  const solver::Outcome f = noted(sparse.factorize(system));
  if (f.status != solver::Outcome::Status::Ok) return f;
  decltype(system.ia)().swap(system.ia);
  decltype(system.ja)().swap(system.ja);
  decltype(system.avec)().swap(system.avec);
  return noted(sparse.solve(system, z));
}

}  // namespace

FrequencyPipeline::FrequencyPipeline(solver::SparseSolver& sparse, int in_flight, const Assemble& assemble,
                                     fem::YaleSystem first)
    : sparse_(sparse), in_flight_(in_flight < 1 ? 1 : in_flight), assemble_(assemble), first_(std::move(first)) {}

FrequencyPipeline::~FrequencyPipeline() {
  for (Worker& w : workers_) {
    if (w.to >= 0) ::close(w.to);  // end of input: the worker ends
    if (w.from >= 0) ::close(w.from);
    if (w.pid > 0) {
      ::kill(w.pid, SIGKILL);  // a worker still factorizing is not waited for
      ::waitpid(w.pid, nullptr, 0);
    }
  }
}

void FrequencyPipeline::serve(int from_parent, int to_parent) {
  // A worker writes nothing but its answers and ends without running the
  // exit handlers of the run (its buffers belong to the run's own process).
  first_ = fem::YaleSystem{};
  std::vector<fem::cplx> z;
  for (int cycle = 0; read_all(from_parent, &cycle, sizeof cycle);) {
    const solver::Outcome out = factorize_and_solve(sparse_, assemble_(cycle), z);
    const Header h{static_cast<int>(out.status), out.symmetric ? 1 : 0, out.flag, out.storage,
                   static_cast<long long>(z.size())};
    const bool ok = write_all(to_parent, &h, sizeof h) &&
                    (out.status != solver::Outcome::Status::Ok ||
                     write_all(to_parent, z.data(), z.size() * sizeof(fem::cplx)));
    if (!ok) break;
  }
  ::_exit(0);
}

void FrequencyPipeline::fork_workers() {
  for (int w = 0; w < in_flight_; ++w) {
    int down[2], up[2];
    if (::pipe(down) != 0) break;
    if (::pipe(up) != 0) {
      ::close(down[0]);
      ::close(down[1]);
      break;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(down[1]);
      ::close(up[0]);
      for (const Worker& other : workers_) {  // the ends that belong to the other workers
        ::close(other.to);
        ::close(other.from);
      }
      serve(down[0], up[1]);
    }
    ::close(down[0]);
    ::close(up[1]);
    if (pid < 0) {
      ::close(down[1]);
      ::close(up[0]);
      break;
    }
    workers_.push_back(Worker{pid, down[1], up[0]});
  }
  // Without any process, one frequency at a time, here.
  in_flight_ = workers_.empty() ? 1 : static_cast<int>(workers_.size());
  if (!workers_.empty()) first_ = fem::YaleSystem{};
}

void FrequencyPipeline::start() {
  const int cycle = ++started_;
  if (in_flight_ > 1 && workers_.empty()) fork_workers();
  if (workers_.empty()) return;  // factorized here when finished
  Worker& w = workers_[static_cast<std::size_t>((cycle - 1) % static_cast<int>(workers_.size()))];
  if (!write_all(w.to, &cycle, sizeof cycle)) {
    throw support::Failure(support::kStatusNoMemory, "a process factorizing frequencies has ended; try --in-flight 1");
  }
}

solver::Outcome FrequencyPipeline::finish(std::vector<fem::cplx>& z) {
  const int cycle = ++finished_;
  if (workers_.empty()) {
    if (cycle == 1) return factorize_and_solve(sparse_, std::move(first_), z);
    return factorize_and_solve(sparse_, assemble_(cycle), z);
  }
  Worker& w = workers_[static_cast<std::size_t>((cycle - 1) % static_cast<int>(workers_.size()))];
  Header h{};
  bool ok = read_all(w.from, &h, sizeof h);
  if (ok && h.status == static_cast<int>(solver::Outcome::Status::Ok)) {
    z.resize(static_cast<std::size_t>(h.n));
    ok = read_all(w.from, z.data(), z.size() * sizeof(fem::cplx));
  }
  if (!ok) {
    int wstatus = 0;
    ::close(w.to);
    w.to = -1;
    ::waitpid(w.pid, &wstatus, 0);
    w.pid = -1;
    const std::string how = WIFSIGNALED(wstatus) ? "was killed by signal " + std::to_string(WTERMSIG(wstatus)) +
                                                       (WTERMSIG(wstatus) == SIGKILL ? " (out of memory?)" : "")
                                                 : "ended with status " + std::to_string(WEXITSTATUS(wstatus));
    throw support::Failure(support::kStatusNoMemory,
                           "the process factorizing frequency " + std::to_string(cycle) + " " + how +
                               "; try --in-flight 1");
  }
  solver::Outcome out;
  out.status = static_cast<solver::Outcome::Status>(h.status);
  out.flag = h.flag;
  out.storage = h.storage;
  out.symmetric = h.symmetric != 0;
  return out;
}

}  // namespace driver
