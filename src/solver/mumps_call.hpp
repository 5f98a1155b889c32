#pragma once
// The one way into MUMPS: every call of an instance (initialization job -1,
// analysis 1, factorization 2, solution 3, the end -2) goes through
// mumps_call. In the MPI build rank 0 first tells the other ranks which call
// to join (they hold the matching instance of their own, see mpi_session.hpp);
// in the default build it is the library call itself.
#include <cmumps_c.h>
#include <zmumps_c.h>

#include "solver/workspace.hpp"

namespace solver {

// The Fortran communicator a MUMPS instance is created on (its comm_fortran
// before job -1): every process of the run.
MUMPS_INT mumps_communicator();

// Runs id.job on `id` (and on the matching instance of every other rank);
// a factorization (job 2) with `room`, by which every other rank sizes its
// work space (workspace.hpp) as rank 0 sized its own.
void mumps_call(ZMUMPS_STRUC_C& id, const WorkspaceRequest& room = {});  // double-precision complex
void mumps_call(CMUMPS_STRUC_C& id, const WorkspaceRequest& room = {});  // single-precision complex

}  // namespace solver
