#include "run/frequency_pipeline.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "support/interruption.hpp"
#include "support/stop.hpp"

namespace driver {
namespace {

// What a worker sends back per cycle: the outcome, then n complex values; or
// a failure, then a message of n bytes.
struct Header {
  int failed;  // 0: an outcome, 1: a failure (status and message)
  int status;  // Outcome::Status, or the exit status of the failure
  int symmetric;
  int out_of_memory;
  long long flag;
  long long storage;
  long long n;
};

// Sends all bytes; false when the other end is gone (no SIGPIPE: EPIPE instead).
bool send_all(int fd, const void* data, std::size_t bytes) {
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t w = ::send(fd, p, bytes, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    bytes -= static_cast<std::size_t>(w);
  }
  return true;
}

// Receives all bytes; false at the end of the stream or on an error. With
// `interruptible`, a SIGINT or SIGTERM arriving meanwhile ends the wait with
// the interruption (`where` completes its message).
bool receive_all(int fd, void* data, std::size_t bytes, bool interruptible, const std::string& where) {
  char* p = static_cast<char*>(data);
  std::optional<support::InterruptibleWait> waiting;
  if (interruptible) waiting.emplace();
  while (bytes > 0) {
    if (interruptible) {
      support::check_interruption(where);
      pollfd pfd{fd, POLLIN, 0};
      // A bounded wait: a signal that arrives just before poll is seen at the next turn.
      const int ready = ::poll(&pfd, 1, 200);
      if (ready <= 0) continue;  // timeout or EINTR: look at the flag again
    }
    const ssize_t r = ::read(fd, p, bytes);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    bytes -= static_cast<std::size_t>(r);
  }
  return true;
}

// What the run sends a worker per cycle.
struct JobMessage {
  int cycle;
  FrequencyPipeline::Order order;
};

void send_failure(int channel, int status, const std::string& message) {
  const Header h{1, status, 0, 0, 0, 0, static_cast<long long>(message.size())};
  if (send_all(channel, &h, sizeof h)) send_all(channel, message.data(), message.size());
}

// Test hooks, read from the environment (only the tests set them):
// ROCKFEM_TEST_TRACE_WORKERS            each worker writes "worker <pid>: cycle <i>"
//                                       on the error stream before a cycle;
// ROCKFEM_TEST_FAIL_WORKER_ALLOCATION   the first large allocation of a worker fails;
// ROCKFEM_TEST_KILL_WORKER_AFTER_CYCLE  the worker that has sent cycle <i> kills itself.
struct TestHooks {
  bool trace = std::getenv("ROCKFEM_TEST_TRACE_WORKERS") != nullptr;
  bool fail_allocation = std::getenv("ROCKFEM_TEST_FAIL_WORKER_ALLOCATION") != nullptr;
  int kill_after = std::getenv("ROCKFEM_TEST_KILL_WORKER_AFTER_CYCLE") != nullptr
                       ? std::atoi(std::getenv("ROCKFEM_TEST_KILL_WORKER_AFTER_CYCLE"))
                       : 0;
};

// A worker ended by SIGINT or SIGTERM: the run was interrupted (the signal
// sent to the process group may reach the worker before the run itself).
int interrupting_signal(int wstatus) {
  if (!WIFSIGNALED(wstatus)) return 0;
  const int sig = WTERMSIG(wstatus);
  return sig == SIGINT || sig == SIGTERM ? sig : 0;
}

}  // namespace

FrequencyPipeline::Worker::Worker(Worker&& other) noexcept : pid_(other.pid_), channel_(other.channel_) {
  other.pid_ = -1;
  other.channel_ = -1;
}

FrequencyPipeline::Worker::~Worker() { end(); }

std::string FrequencyPipeline::Worker::end(int* wait_status) {
  if (channel_ >= 0) ::close(channel_);  // end of input: an idle worker ends by itself
  channel_ = -1;
  if (pid_ <= 0) return "ended";
  // A worker still factorizing is not waited for.
  ::kill(pid_, SIGKILL);
  int wstatus = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &wstatus, 0);
  } while (r < 0 && errno == EINTR);
  pid_ = -1;
  if (wait_status != nullptr) *wait_status = r > 0 ? wstatus : 0;
  return r > 0 ? support::how_process_ended(wstatus) : "ended";
}

FrequencyPipeline::FrequencyPipeline(int in_flight, CycleJob job, DropKept drop_kept)
    : in_flight_(in_flight < 1 ? 1 : in_flight), job_(std::move(job)), drop_kept_(std::move(drop_kept)) {}

void FrequencyPipeline::serve(int channel) {
  // Nothing of the run's own process is run here: no unwinding into its
  // code, no exit handlers, no flush of the buffers it inherited.
  try {
    const TestHooks hooks;
    if (drop_kept_) drop_kept_();
    std::vector<cplx> z;
    bool first_cycle = true;
    for (JobMessage m{}; receive_all(channel, &m, sizeof m, false, "");) {
      const int cycle = m.cycle;
      if (hooks.trace) {
        char line[64];
        const int len = std::snprintf(line, sizeof line, "worker %d: cycle %d\n", static_cast<int>(::getpid()), cycle);
        if (len > 0 && ::write(2, line, static_cast<std::size_t>(len)) < 0) { /* a test note only */ }
      }
      if (hooks.fail_allocation && first_cycle) throw std::bad_alloc();
      first_cycle = false;
      const solver::Outcome out = job_(cycle, m.order, z);
      const Header h{0,
                     static_cast<int>(out.status),
                     out.symmetric ? 1 : 0,
                     out.out_of_memory ? 1 : 0,
                     out.flag,
                     out.storage,
                     static_cast<long long>(z.size())};
      const bool ok = send_all(channel, &h, sizeof h) &&
                      (out.status != solver::Outcome::Status::Ok ||
                       send_all(channel, z.data(), z.size() * sizeof(cplx)));
      if (!ok) break;
      if (hooks.kill_after == cycle) ::raise(SIGKILL);
    }
  } catch (const support::Failure& failure) {
    send_failure(channel, failure.status, failure.what());
  } catch (const support::Stop& stop) {
    send_failure(channel, support::kStatusWorker, "stop " + std::to_string(stop.code));
  } catch (const std::bad_alloc&) {
    send_failure(channel, support::kStatusNoMemory, "not enough memory");
  } catch (const std::exception& e) {
    send_failure(channel, support::kStatusWorker, e.what());
  } catch (...) {
    send_failure(channel, support::kStatusWorker, "an unknown exception");
  }
  ::_exit(0);
}

void FrequencyPipeline::fork_workers() {
  const pid_t parent = ::getpid();
  std::string why_not;
  for (int w = 0; w < in_flight_; ++w) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      why_not = std::strerror(errno);
      break;
    }
    // The child starts with SIGINT and SIGTERM held, so that it never runs
    // the run's handler (which would report an interruption of the run).
    const sigset_t previous = support::block_interruptions();
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The worker ends when the run's process ends, also when that has
      // happened already (before prctl took effect).
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(1);
      // Ctrl-C reaches the whole process group: the run's process stops the
      // workers itself. SIGTERM to a worker ends it (the run then ends as
      // interrupted).
      ::signal(SIGINT, SIG_IGN);
      ::signal(SIGTERM, SIG_DFL);
      support::restore_interruptions(previous);
      ::close(ends[0]);
      for (const Worker& other : workers_) ::close(other.channel());  // the siblings are not ours
      serve(ends[1]);
    }
    const int err = errno;
    support::restore_interruptions(previous);
    ::close(ends[1]);
    if (pid < 0) {
      ::close(ends[0]);
      why_not = std::strerror(err);
      break;
    }
    workers_.emplace_back(pid, ends[0]);
  }
  if (static_cast<int>(workers_.size()) < in_flight_) {
    std::cerr << "warning: could not start a process to factorize frequencies at once (" << why_not << "); "
              << (workers_.empty() ? 1 : workers_.size()) << " frequency at a time\n";
  }
  // Without any process, one frequency at a time, here.
  in_flight_ = workers_.empty() ? 1 : static_cast<int>(workers_.size());
  if (!workers_.empty() && drop_kept_) drop_kept_();
}

FrequencyPipeline::Worker& FrequencyPipeline::worker_of(int cycle) {
  return workers_[static_cast<std::size_t>((cycle - first_) % static_cast<int>(workers_.size()))];
}

void FrequencyPipeline::begin_at(int first_cycle) {
  first_ = first_cycle;
  started_ = finished_ = first_cycle - 1;
}

void FrequencyPipeline::fill(int last) {
  while (started_ < last && started_ - finished_ < in_flight_) start();
}

void FrequencyPipeline::worker_lost(Worker& w, int cycle) {
  const pid_t pid = w.pid();
  int wstatus = 0;
  const std::string how = w.end(&wstatus);
  const std::string where = "while frequency " + std::to_string(cycle) + " was factorized";
  support::check_interruption(where);
  if (const int sig = interrupting_signal(wstatus)) {
    throw support::Failure(support::kStatusInterrupted, "interrupted by " + support::signal_name(sig) + " " + where +
                                                            " (it ended the process factorizing it, pid " +
                                                            std::to_string(pid) + ")");
  }
  throw support::Failure(support::kStatusWorker, "the process (pid " + std::to_string(pid) +
                                                     ") factorizing frequency " + std::to_string(cycle) + " " + how +
                                                     "; try --in-flight 1");
}

void FrequencyPipeline::start(const Order& order) {
  const int cycle = ++started_;
  if (in_flight_ > 1 && workers_.empty()) fork_workers();
  if (workers_.empty()) {  // factorized here when finished
    orders_.push_back(order);
    return;
  }
  // A worker that has ended cannot take the cycle: that is reported when the
  // cycle is finished (its answer never comes), after the cycles before it.
  Worker& w = worker_of(cycle);
  const JobMessage m{cycle, order};
  if (!send_all(w.channel(), &m, sizeof m)) { /* found by finish() */ }
}

solver::Outcome FrequencyPipeline::finish(std::vector<cplx>& z) {
  const int cycle = ++finished_;
  if (workers_.empty()) {
    const Order order = orders_.empty() ? Order{} : orders_.front();
    if (!orders_.empty()) orders_.pop_front();
    return job_(cycle, order, z);
  }
  Worker& w = worker_of(cycle);
  const std::string where = "while frequency " + std::to_string(cycle) + " was factorized";
  Header h{};
  if (!receive_all(w.channel(), &h, sizeof h, true, where)) worker_lost(w, cycle);
  if (h.failed != 0) {
    std::string message(static_cast<std::size_t>(h.n < 0 || h.n > (1 << 16) ? 0 : h.n), '\0');
    if (!receive_all(w.channel(), message.data(), message.size(), true, where)) message = "no reason given";
    const pid_t pid = w.pid();
    w.end();
    throw support::Failure(h.status, "the process (pid " + std::to_string(pid) + ") factorizing frequency " +
                                         std::to_string(cycle) + " failed: " + message +
                                         (h.status == support::kStatusNoMemory ? "; try --in-flight 1" : ""));
  }
  if (h.status == static_cast<int>(solver::Outcome::Status::Ok)) {
    z.resize(static_cast<std::size_t>(h.n));
    if (!receive_all(w.channel(), z.data(), z.size() * sizeof(cplx), true, where)) worker_lost(w, cycle);
  }
  // a signal taken while the answer came in
  support::check_interruption(where);
  solver::Outcome out;
  out.status = static_cast<solver::Outcome::Status>(h.status);
  out.flag = h.flag;
  out.storage = h.storage;
  out.symmetric = h.symmetric != 0;
  out.out_of_memory = h.out_of_memory != 0;
  return out;
}

}  // namespace driver
