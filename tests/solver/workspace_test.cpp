// The work-space sizing rule that every process of a factorization follows
// (rank 0 for its own share and, in the MPI build, each other rank from rank
// 0's request): sizes worked out by hand for the factorization without
// pivoting (the room for delayed pivots left out), with pivoting (the whole
// estimate), and for the attempts after one that ran out of work space.
#include "solver/workspace.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <complex>

namespace {

using solver::WorkspaceRequest;

TEST(Workspace, EachAttemptIsSizedByOneRule) {
  struct Case {
    const char* what;
    WorkspaceRequest request;
    long long estimate, previous, shortfall;
    long long entries;
  };
  const Case cases[] = {
      // 120000 * 100 / 120 = 100000, and the margin
      {"pivot-free: the relaxation's room left out", {.pivoting = false, .relaxation = 20, .attempt = 0},
       120000, 0, 0, 101024},
      // 100100 / 120 = 834.17: rounded down
      {"pivot-free: rounded down", {.pivoting = false, .relaxation = 20, .attempt = 0}, 1001, 0, 0, 1858},
      {"pivot-free, no relaxation", {.pivoting = false, .relaxation = 0, .attempt = 0}, 5000, 0, 0, 6024},
      {"pivot-free, a negative relaxation counts as none", {.pivoting = false, .relaxation = -3, .attempt = 0},
       5000, 0, 0, 6024},
      // an estimate MUMPS gives in millions, beyond 32 bits: 3e9 * 100 / 125
      {"pivot-free, a large estimate", {.pivoting = false, .relaxation = 25, .attempt = 0}, 3000000000LL, 0, 0,
       2400001024LL},
      {"pivoting: the whole estimate", {.pivoting = true, .relaxation = 20, .attempt = 0}, 120000, 0, 0, 120000},
      // after a -8 or -9: from the previous size, whatever the estimate
      {"after a failure: doubled", {.pivoting = false, .relaxation = 20, .attempt = 1}, 120000, 101024, 5000,
       202048},
      {"after a failure: the shortfall added when larger", {.pivoting = true, .relaxation = 20, .attempt = 2},
       120000, 240000, 300000, 540000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(solver::workspace_entries(c.request, c.estimate, c.previous, c.shortfall), c.entries);
  }
}

// A work space given up keeps its pages for the next one of the process,
// which grows it when it needs more; a forked child does not see its contents
// (it faults in pages of its own, cleared).
TEST(Workspace, AMappingGivenUpServesTheNextWorkSpace) {
  using W = solver::Workspace<std::complex<double>>;
  W first;
  ASSERT_TRUE(first.map(1 << 16));
  std::complex<double>* const pages = first.data();
  pages[5] = {1.0, 2.0};
  first.release();
  EXPECT_EQ(first.data(), nullptr);

  W second;
  ASSERT_TRUE(second.map(1 << 12));  // smaller: the kept mapping as it is
  EXPECT_EQ(second.data(), pages);
  EXPECT_GE(second.entries(), 1 << 16);
  EXPECT_EQ(second.data()[5], std::complex<double>(1.0, 2.0));
  second.settle();
  second.release();

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    W in_child;
    const bool zero = in_child.map(1 << 12) && in_child.data()[5] == std::complex<double>(0.0, 0.0);
    in_child.settle();
    _exit(zero ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  W third;
  ASSERT_TRUE(third.map(1 << 18));  // larger: grown from the kept mapping, its contents kept
  EXPECT_EQ(third.data()[5], std::complex<double>(1.0, 2.0));
  EXPECT_GE(third.entries(), 1 << 18);
}

}  // namespace
