// sheartest: harmonic finite-element experiment on a 2D three-phase porous sample.
// Usage: sheartest [DATA_FILE] [-o DIR] [--quiet] [options], or sheartest < DATA_FILE
// (writes the trace on standard output and the result files in DIR or the
// working directory; see --help and README.md). The MPI build runs as
// `mpirun -np N sheartest DATA_FILE` (README, "Distributed solve (MPI)").
#include "ensemble/ensemble_run.hpp"
#include "experiment/profile.hpp"
#include "run/program_main.hpp"
#include "solver/mpi_session.hpp"
#include "support/standard_streams.hpp"

int main(int argc, char** argv) {
  support::open_closed_standard_streams();  // before any file can take descriptor 0, 1 or 2
  solver::Session session(argc, argv);      // with -DROCKFEM_MPI=ON, one of the processes of mpirun
  if (!session.root()) return session.serve();
  return session.finish(driver::main_for(driver::sheartest_profile(), argv, ensemble::run_ensemble));
}
