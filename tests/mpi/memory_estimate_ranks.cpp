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
