#pragma once
// The factorizations and solutions of the cycles of a sweep, up to a number
// of them at once. The pattern is analysed once, before the first cycle; with
// more than one frequency in flight, that many worker processes are forked
// after the analysis. Each worker inherits the analysis, the pattern and the
// coefficients of the cells, assembles the systems of its cycles itself (a
// cycle index is all it is sent), factorizes them in its own solver instance
// and work space (reused from cycle to cycle, so no fresh memory is touched
// after the first), and sends the solution back. Worker w takes cycles w+1,
// w+1+n, ... in order, so the solutions come back in cycle order, bit for bit
// those of a factorization in the run's own process.
#include <functional>
#include <vector>

#include "fem/yale.hpp"
#include "solver/sparse_solver.hpp"

namespace driver {

class FrequencyPipeline {
 public:
  using Assemble = std::function<fem::YaleSystem(int cycle)>;

  // `first` is the system of cycle 1, already analysed by `sparse`.
  FrequencyPipeline(solver::SparseSolver& sparse, int in_flight, const Assemble& assemble, fem::YaleSystem first);
  ~FrequencyPipeline();  // ends the workers
  FrequencyPipeline(const FrequencyPipeline&) = delete;
  FrequencyPipeline& operator=(const FrequencyPipeline&) = delete;

  // Starts the factorization and solution of the next cycle (1, 2, ...).
  void start();
  // The outcome and solution of the oldest cycle started.
  solver::Outcome finish(std::vector<fem::cplx>& z);
  int started() const { return started_; }
  int in_flight() const { return in_flight_; }

 private:
  struct Worker {
    int pid = -1;
    int to = -1;    // cycle indices to the worker
    int from = -1;  // outcomes and solutions from it
  };
  void fork_workers();
  [[noreturn]] void serve(int from_parent, int to_parent);

  solver::SparseSolver& sparse_;
  int in_flight_;
  Assemble assemble_;
  fem::YaleSystem first_;  // cycle 1, kept until it is factorized here or the workers exist
  std::vector<Worker> workers_;
  int started_ = 0;
  int finished_ = 0;
};

}  // namespace driver
