// The grid check's memory figure on several MPI processes (part of
// test_solver_mpi, run by mpirun on 2 and on 3 processes): the figure of the
// busiest process, rank 0, which must cover what it was measured to use and
// stay well below what one process needs, so that a grid refused on one
// process can run on several.
#include <gtest/gtest.h>

#include "solver/mpi_session.hpp"
#include "solver/sparse_solver.hpp"

TEST(MemoryEstimate, RankZeroOfSeveralProcessesIsCoveredAndNeedsLessThanOneProcess) {
  const int ranks = solver::process_count();
  ASSERT_GT(ranks, 1) << "run with mpirun -np 2 or more";
  // peak resident memory of whole comptest runs (bench/bench_mpi.sh), MB
  struct Case {
    int n;  // cells per side
    int ranks;
    double rank0_mb;      // rank 0 of the MPI run
    double sequential_mb;  // the same grid in one process
  };
  const Case cases[] = {
      {140, 2, 296, 434}, {280, 2, 1193, 1915}, {140, 3, 233, 434}, {280, 3, 908, 1915},
  };
  int checked = 0;
  for (const Case& c : cases) {
    if (c.ranks != ranks) continue;
    SCOPED_TRACE(std::to_string(c.n) + " x " + std::to_string(c.n) + " cells");
    const double mb = solver::estimated_peak_bytes(static_cast<long long>(c.n) * c.n) / 1e6;
    EXPECT_GE(mb, c.rank0_mb);
    EXPECT_LE(mb, 1.5 * c.rank0_mb);
    EXPECT_LT(mb, c.sequential_mb);
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no measurement for " << ranks << " processes";
}

// The ranks of a run on one machine share its memory: the grid check's figure
// for the machine counts all of them, at least what one process needs (the
// factors are only split, not made smaller), and more than rank 0's figure.
TEST(MemoryEstimate, AllRanksOnThisMachineAreCounted) {
  const int ranks = solver::process_count();
  ASSERT_GT(ranks, 1) << "run with mpirun -np 2 or more";
  EXPECT_EQ(solver::processes_on_this_machine(), ranks);  // mpirun starts them all here
  for (const int n : {140, 280, 1000}) {
    SCOPED_TRACE(std::to_string(n) + " x " + std::to_string(n) + " cells");
    const long long cells = static_cast<long long>(n) * n;
    const double machine = solver::estimated_machine_bytes(cells);
    EXPECT_GT(machine, solver::estimated_peak_bytes(cells) * 1.5);
    EXPECT_GE(machine, 20.0e6 + 26.0e3 * static_cast<double>(cells));  // one process's factors and work space
  }
}
