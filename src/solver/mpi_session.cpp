// The session of the MPI build: rank 0 runs the experiment; the other ranks
// join its MUMPS calls. The default build uses single_process_session.cpp.
//
// Protocol. Before each MUMPS call rank 0 broadcasts a command on
// MPI_COMM_WORLD naming the library (double or single precision complex),
// its instance (rank 0's structure address, a key that lives as long as the
// instance), the job and, for the initialization, SYM and PAR, for a
// factorization what sizes its work space (workspace.hpp: whether it pivots,
// the relaxation of the analysis, the attempt); every other rank then makes
// the same call on its matching instance. MUMPS needs nothing else from
// them: the matrix, the pivot order and the right-hand side are
// centralized on rank 0 (ICNTL(5) = ICNTL(18) = 0, ICNTL(20) = ICNTL(21) = 0),
// the other control parameters are taken from rank 0, and each rank allocates
// its share of the factors itself. At the end rank 0 broadcasts the exit
// status, and every rank returns it.
//
// A rank that waits for a command polls with short sleeps instead of
// spinning in the broadcast, so that it leaves the processor to rank 0 while
// rank 0 reads, assembles and writes (more ranks than cores is allowed).
#include "solver/blas_threads.hpp"
#include "solver/mpi_session.hpp"

#if ROCKFEM_MPI

// the C interface only: no C++ bindings (deprecated, and a library of their own)
#define OMPI_SKIP_MPICXX 1
#define MPICH_SKIP_MPICXX 1
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <thread>
#include <type_traits>

#include "solver/mumps_call.hpp"
#include "solver/mumps_instance.hpp"
#include "solver/sparse_solver.hpp"
#include "solver/workspace.hpp"

namespace solver {
namespace {

int g_ranks_here = 1;  // processes_on_this_machine(), counted by the session

enum What : std::int64_t { kEnd = 0, kDoubleComplex = 1, kSingleComplex = 2 };

// What rank 0 tells the other ranks: the call to join, or the end.
struct Command {
  std::int64_t what = kEnd;
  std::int64_t instance = 0;    // key of the instance
  std::int64_t job = 0;
  std::int64_t sym = 0;         // with job -1
  std::int64_t par = 0;         // with job -1
  std::int64_t pivoting = 0;    // with job 2: the WorkspaceRequest of rank 0's
  std::int64_t relaxation = 0;  // factorization, by which this rank sizes
  std::int64_t attempt = 0;     // its own work space
  std::int64_t status = 0;      // with kEnd: the exit status of the run
};
constexpr int kCommandWords = sizeof(Command) / sizeof(std::int64_t);

// MPI for a process that runs without a Session (a test or a benchmark
// linked with the solver): one process of its own, ended at exit.
void ensure_initialized() {
  int initialized = 0;
  MPI_Initialized(&initialized);
  if (initialized != 0) return;
  MPI_Init(nullptr, nullptr);
  std::atexit([] {
    int finalized = 0;
    MPI_Finalized(&finalized);
    if (finalized == 0) MPI_Finalize();
  });
}

int world_rank() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

// Rank 0 sends, the others receive; a receiving rank sleeps between polls.
void broadcast(Command& c) {
  MPI_Request request = MPI_REQUEST_NULL;
  MPI_Ibcast(&c, kCommandWords, MPI_INT64_T, 0, MPI_COMM_WORLD, &request);
  if (world_rank() == 0) {
    MPI_Wait(&request, MPI_STATUS_IGNORE);
    return;
  }
  auto pause = std::chrono::microseconds(20);
  for (int done = 0; MPI_Test(&request, &done, MPI_STATUS_IGNORE), done == 0;) {
    std::this_thread::sleep_for(pause);
    pause = std::min(2 * pause, std::chrono::microseconds(2000));
  }
}

// Rank 0 announces its call to the other ranks, if there are any.
template <class Struc>
void announce(What what, const Struc& id, const WorkspaceRequest& room) {
  ensure_initialized();
  if (process_count() == 1 || world_rank() != 0) return;
  Command c;
  c.what = what;
  c.instance = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(&id));
  c.job = id.job;
  c.sym = id.sym;
  c.par = id.par;
  c.pivoting = room.pivoting ? 1 : 0;
  c.relaxation = room.relaxation;
  c.attempt = room.attempt;
  broadcast(c);
}

// A rank's instance with the main work space of its share of the
// factorization, the same kind of work space as rank 0's (workspace.hpp):
// left to MUMPS it would come with small pages, and the TLB misses slow this
// rank's share, and with it the whole factorization, by a fifth or more.
template <class Struc>
struct Instance {
  using Complex = std::remove_pointer_t<decltype(Struc::wk_user)>;
  Workspace<Complex> workspace;  // declared before id: outlives the instance's use of it
  Struc id{};                    // zero-filled, as rank 0's
  long long requested = 0;       // the work space size of its last factorization

  Instance() = default;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Before a factorization: the size rank 0's request gives this rank's
  // share, by the rule rank 0 follows (from this rank's estimate of the
  // analysis, INFO(8); after an attempt that ran out, from that attempt's
  // size and the shortfall). A work space already large enough is kept (a
  // sweep: the same size again).
  void provide_workspace(const WorkspaceRequest& room) {
    requested = workspace_entries(room, mumps_count(id.info[7]), requested, mumps_count(id.infog[1]));
    workspace.map(requested);  // when it cannot be mapped, MUMPS allocates its own
    workspace.lend_to(id);
  }
};

// The instances of one library on a rank other than 0, by rank 0's key.
template <class Struc>
using Instances = std::map<std::int64_t, std::unique_ptr<Instance<Struc>>>;

// Joins rank 0's call `c` on the matching instance.
template <class Struc>
void join(Instances<Struc>& instances, const Command& c, void (*call)(Struc*)) {
  if (c.job == -1) {
    auto instance = std::make_unique<Instance<Struc>>();
    Struc& id = instance->id;
    id.job = -1;
    id.sym = static_cast<MUMPS_INT>(c.sym);
    id.par = static_cast<MUMPS_INT>(c.par);
    id.comm_fortran = mumps_communicator();
    call(&id);
    // silent: the trace of rank 0 is the only output of a run
    id.icntl[0] = -1;
    id.icntl[1] = -1;
    id.icntl[2] = -1;
    id.icntl[3] = 0;
    instances[c.instance] = std::move(instance);
    return;
  }
  const auto it = instances.find(c.instance);
  if (it == instances.end()) {
    // rank 0 calls an instance it never created here: the ranks have lost
    // step, and rank 0 waits in the call for this rank
    std::cerr << "rank " << world_rank() << ": MUMPS call for an unknown instance\n";
    MPI_Abort(MPI_COMM_WORLD, 70);
  }
  Instance<Struc>& instance = *it->second;
  if (c.job == 2) {
    instance.provide_workspace({.pivoting = c.pivoting != 0,
                                .relaxation = static_cast<int>(c.relaxation),
                                .attempt = static_cast<int>(c.attempt)});
  }
  instance.id.job = static_cast<MUMPS_INT>(c.job);
  call(&instance.id);
  if (c.job == 2) instance.workspace.settle();
  if (c.job == -2) instances.erase(it);  // the work space goes after the instance
}

}  // namespace

Session::Session(int& argc, char**& argv) {
  int initialized = 0;
  MPI_Initialized(&initialized);
  if (initialized == 0) MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
  // The ranks that share this machine's memory (a collective call: every
  // rank makes it here, at the start).
  MPI_Comm here = MPI_COMM_NULL;
  if (MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, rank_, MPI_INFO_NULL, &here) == MPI_SUCCESS &&
      here != MPI_COMM_NULL) {
    MPI_Comm_size(here, &g_ranks_here);
    MPI_Comm_free(&here);
  }
  limit_blas_threads();
}

Session::~Session() {
  // Rank 0 leaving without finish() (an exception): the others must not wait.
  if (root() && !finished_) finish(1);
  int finalized = 0;
  MPI_Finalized(&finalized);
  if (finalized == 0) MPI_Finalize();
}

int Session::serve() {
  Instances<ZMUMPS_STRUC_C> double_complex;
  Instances<CMUMPS_STRUC_C> single_complex;
  for (;;) {
    Command c;
    broadcast(c);
    switch (static_cast<What>(c.what)) {
      case kEnd:
        // instances rank 0 left alive end with the process (their end is a
        // collective call rank 0 no longer makes)
        return static_cast<int>(c.status);
      case kDoubleComplex:
        join(double_complex, c, zmumps_c);
        break;
      case kSingleComplex:
        join(single_complex, c, cmumps_c);
        break;
    }
  }
}

int Session::finish(int status) {
  if (!finished_ && size_ > 1) {
    Command c;
    c.what = kEnd;
    c.status = status;
    broadcast(c);
  }
  finished_ = true;
  return status;
}

int processes_on_this_machine() { return g_ranks_here; }

int process_count() {
  int initialized = 0, finalized = 0;
  MPI_Initialized(&initialized);
  MPI_Finalized(&finalized);
  if (initialized == 0 || finalized != 0) return 1;
  int size = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  return size;
}

bool concurrent_factorizations_allowed() { return false; }

MUMPS_INT mumps_communicator() {
  ensure_initialized();
  return static_cast<MUMPS_INT>(MPI_Comm_c2f(MPI_COMM_WORLD));
}

void mumps_call(ZMUMPS_STRUC_C& id, const WorkspaceRequest& room) {
  announce(kDoubleComplex, id, room);
  zmumps_c(&id);
}

void mumps_call(CMUMPS_STRUC_C& id, const WorkspaceRequest& room) {
  announce(kSingleComplex, id, room);
  cmumps_c(&id);
}

}  // namespace solver

#endif
