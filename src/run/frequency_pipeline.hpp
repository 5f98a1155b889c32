#pragma once
// The factorizations and solutions of the cycles of a sweep, up to a number
// of them at once, for any experiment on one mesh. The pattern is analysed
// once, before the first cycle; with more than one frequency in flight, that
// many worker processes are forked after the analysis. Each worker inherits
// the analysis, the mesh and the coefficients of the cells, assembles the
// systems of its cycles itself (a cycle index is all it is sent, with an
// order for plans that choose their frequencies as they go), factorizes
// them in its own solver instances and work space (reused from cycle to
// cycle, so no fresh memory is touched after the first), and sends back what
// the experiment's solve hands back. Worker w takes cycles w+1,
// w+1+n, ... in order, so the solutions come back in cycle order, bit for bit
// those of a factorization in the run's own process.
//
// A worker never runs the run's own code after the fork: whatever goes wrong
// in it (an exception included) is sent back as a failure, and it ends with
// _exit. It ends with the run (the kernel kills it when the run's process
// ends, however that ends). A worker that fails or dies ends the run with
// kStatusWorker (kStatusNoMemory when it ran out of memory), a SIGINT or
// SIGTERM that arrives while the run waits for one with kStatusInterrupted.
#include <sys/types.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "experiment/experiment.hpp"
#include "solver/sparse_solver.hpp"

namespace driver {

// What a job is told besides its cycle, for plans whose frequencies are
// chosen as the run goes (the reduced model's full solves): the angular
// frequency, which of the plan's matrices, the BLAS threads to factorize
// with (0: as they are) and a detail of the plan's own (the derivatives
// wanted). Plans of fixed cycles leave it empty.
struct CycleOrder {
  double omega = 0.0;
  int part = 0;
  int threads = 0;
  int detail = 0;
};

class FrequencyPipeline {
 public:
  using Order = CycleOrder;
  // What one cycle computes, here or in a worker: the solver's outcome and
  // the values handed back (what the experiment's solve hands back, and what
  // the plan adds to it).
  using CycleJob = std::function<solver::Outcome(int cycle, const Order& order, std::vector<cplx>& values)>;
  // Frees what the run's own process kept for a job it will not run (called
  // in each worker, and in the run's process once the workers exist).
  using DropKept = std::function<void()>;

  // Whatever the jobs share (an analysis) is made before the first start():
  // the workers inherit it.
  FrequencyPipeline(int in_flight, CycleJob job, DropKept drop_kept = {});
  ~FrequencyPipeline() = default;  // the workers end with their objects
  FrequencyPipeline(const FrequencyPipeline&) = delete;
  FrequencyPipeline& operator=(const FrequencyPipeline&) = delete;

  // The first cycle the pipeline runs (1 unless the cycles before it are
  // kept from an interrupted run); before the first start().
  void begin_at(int first_cycle);
  // Starts the factorization and solution of the next cycle (1, 2, ...).
  void start(const Order& order = {});
  // Starts cycles until as many are in flight as may be, or `last` has started.
  void fill(int last);
  // The outcome and the values handed back of the oldest cycle started.
  solver::Outcome finish(std::vector<cplx>& values);
  int started() const { return started_; }
  int in_flight() const { return in_flight_; }
  // How many worker processes run (0: the cycles are factorized here).
  int workers() const { return static_cast<int>(workers_.size()); }

 private:
  // One forked worker: its process and the socket to it, owned together.
  // Destroying it ends the process (SIGKILL) and reaps it.
  class Worker {
   public:
    Worker(pid_t pid, int channel) : pid_(pid), channel_(channel) {}
    Worker(Worker&& other) noexcept;
    Worker& operator=(Worker&&) = delete;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker();

    int channel() const { return channel_; }
    pid_t pid() const { return pid_; }
    // Reaps the process (killing it first) and says how it ended, e.g.
    // "was killed by signal 9"; `wstatus` receives its wait status.
    std::string end(int* wstatus = nullptr);

   private:
    pid_t pid_;
    int channel_;
  };

  void fork_workers();
  [[noreturn]] void serve(int channel);
  Worker& worker_of(int cycle);
  int first_ = 1;
  [[noreturn]] void worker_lost(Worker& w, int cycle);

  int in_flight_;
  CycleJob job_;
  DropKept drop_kept_;
  std::vector<Worker> workers_;
  int started_ = 0;
  int finished_ = 0;
  std::deque<Order> orders_;  // of the cycles started and not finished
};

}  // namespace driver
