// The session of the default build: one process, the root, with the
// sequential MUMPS library (its communicator stands for that one process).
// The MPI build uses mpi_session.cpp instead.
#include "solver/blas_threads.hpp"
#include "solver/mpi_session.hpp"

#if !ROCKFEM_MPI

#include "solver/mumps_call.hpp"
#include "solver/sparse_solver.hpp"

namespace solver {

Session::Session(int&, char**&) { limit_blas_threads(); }
Session::~Session() = default;
int Session::serve() { return 0; }  // never called: the only process is the root
int Session::finish(int status) {
  finished_ = true;
  return status;
}

int process_count() { return 1; }
int processes_on_this_machine() { return 1; }
bool concurrent_factorizations_allowed() { return true; }

MUMPS_INT mumps_communicator() { return -987654; }  // the sequential library's "MPI_COMM_WORLD"
// one process: rank 0's work space is the whole of it
void mumps_call(ZMUMPS_STRUC_C& id, const WorkspaceRequest&) { zmumps_c(&id); }
void mumps_call(CMUMPS_STRUC_C& id, const WorkspaceRequest&) { cmumps_c(&id); }

}  // namespace solver

#endif
