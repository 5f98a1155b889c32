#pragma once
// The processes of a run. In the MPI build (-DROCKFEM_MPI=ON) a program runs
// as N processes under mpirun: rank 0 runs the whole experiment (reads the
// data file, writes the trace and every result file, holds the assembled
// system), and every other rank only joins the calls of the sparse solver,
// which splits the factors over all ranks, until rank 0 ends; then it ends
// with rank 0's exit status, having written nothing. In the default build
// there is one process, the root, and nothing to serve.
//
// A program main:
//   solver::Session session(argc, argv);
//   if (!session.root()) return session.serve();
//   return session.finish(driver::main_for(profile, argv));
namespace solver {

class Session {
 public:
  // Starts the message passing (before anything else of the run).
  Session(int& argc, char**& argv);
  // Ends the message passing on every rank.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool root() const { return rank_ == 0; }
  int rank() const { return rank_; }
  int size() const { return size_; }

  // The other ranks: join every solver call rank 0 makes until it finishes;
  // returns the exit status rank 0 finished with.
  int serve();

  // Rank 0: tells the other ranks to end with `status`; returns `status`.
  int finish(int status);

 private:
  int rank_ = 0;
  int size_ = 1;
  bool finished_ = false;
};

// The processes that share the work of one factorization (1 in the default
// build, and in an MPI build run without mpirun).
int process_count();

// The processes of the run on this machine, sharing its memory (1 in the
// default build; in the MPI build counted when the session starts).
int processes_on_this_machine();

// concurrent_factorizations_allowed() (sparse_solver.hpp) is defined with
// the session: false in the MPI build, where a forked child would hold the
// parent's message-passing state and every rank must join each solver call.

}  // namespace solver
