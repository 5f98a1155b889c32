// The solver's own tests (tests/solver) on several processes of the MPI
// build: rank 0 runs them, every other rank joins its solver calls, as in a
// program. Run as `mpirun -np N test_solver_mpi`.
#include <gtest/gtest.h>

#include "solver/mpi_session.hpp"

int main(int argc, char** argv) {
  solver::Session session(argc, argv);
  if (!session.root()) return session.serve();
  ::testing::InitGoogleTest(&argc, argv);
  return session.finish(RUN_ALL_TESTS());
}
