#pragma once
// The factorizations and solutions of the cycles of a sweep, up to a number
// of them at once. The pattern is analysed once, before the first cycle; with
// more than one frequency in flight each factorization runs in a process of
// its own, forked after the analysis (a process has its own factors, so the
// instances cannot disturb one another), and the solutions come back in
// cycle order, bit for bit those of a factorization in the run's own process.
#include <deque>
#include <vector>

#include "fem/yale.hpp"
#include "solver/sparse_solver.hpp"

namespace driver {

class FrequencyPipeline {
 public:
  FrequencyPipeline(solver::SparseSolver& sparse, int in_flight);
  ~FrequencyPipeline();  // ends every process still running
  FrequencyPipeline(const FrequencyPipeline&) = delete;
  FrequencyPipeline& operator=(const FrequencyPipeline&) = delete;

  // Starts the factorization and solution of the system of the next cycle.
  void start(fem::YaleSystem system);
  // Cycles started and not finished.
  int pending() const { return static_cast<int>(queue_.size()); }
  int in_flight() const { return in_flight_; }
  // The outcome and solution of the oldest cycle started.
  solver::Outcome finish(std::vector<fem::cplx>& z);

 private:
  struct Pending {
    fem::YaleSystem system;  // kept in this process when nothing is forked
    int pid = -1;            // the process factorizing it, or -1
    int fd = -1;             // the pipe its solution comes back through
  };
  solver::SparseSolver& sparse_;
  int in_flight_;
  std::deque<Pending> queue_;
};

}  // namespace driver
