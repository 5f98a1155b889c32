// stiffness: the complex stiffness C11, C13, C33, C55 of the equivalent medium
// of a 2D three-phase porous sample, and its qP and qSV waves by angle.
// Usage: stiffness [--sweep] < data_file   (the data file of comptest; writes
// the trace on standard output, stiffness.dat and angles.dat in the working
// directory; see README.md, "Which modulus?").
#include "ensemble/ensemble_run.hpp"
#include "run/program_main.hpp"
#include "solver/mpi_session.hpp"
#include "support/standard_streams.hpp"

int main(int argc, char** argv) {
  support::open_closed_standard_streams();  // before any file can take descriptor 0, 1 or 2
  solver::Session session(argc, argv);      // with -DROCKFEM_MPI=ON, one of the processes of mpirun
  if (!session.root()) return session.serve();
  return session.finish(driver::stiffness_main(argv, ensemble::run_ensemble));
}
