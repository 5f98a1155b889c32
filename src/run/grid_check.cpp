#include "run/grid_check.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iostream>
#include <string>

#include "fem/numbering.hpp"
#include "run/memory_budget.hpp"
#include "solver/sparse_solver.hpp"
#include "support/stop.hpp"

namespace driver {

// Refuses a grid whose system cannot be indexed with 32-bit integers or whose
// run would not fit in the memory available, before anything large is
// allocated (with overcommitted memory the shortage would otherwise only show
// as the process being killed half-way). The sizes are computed in 64 bits
// from values bounded first, so no product can overflow; the index check
// does not depend on the memory figure being readable.
void check_grid_fits(int nx, int ny, bool sweep) {
  const std::string grid = "grid of " + std::to_string(nx) + " x " + std::to_string(ny) + " cells";
  // Either side beyond the index range makes the system too large by itself
  // (every cell has more than one unknown).
  const bool indexable = nx <= INT_MAX / 8 && ny <= INT_MAX / 8 &&
                         fem::stored_entries(nx, ny) <= INT_MAX &&
                         solver::integer_slots(static_cast<long long>(nx) * ny) <= INT_MAX;
  if (!indexable) {
    throw support::Failure(support::kStatusNoMemory, grid + " is too large: its global system cannot be indexed");
  }
  // A sweep keeps the assembly pattern and a system (about 8 KB per cell)
  // beside the factors; a run of one frequency releases them.
  // With several MPI processes on this machine, its memory must hold them all.
  const long long cells = static_cast<long long>(nx) * ny;
  const double pattern = sweep ? 8.0e3 * static_cast<double>(cells) : 0.0;
  const double needed = solver::estimated_peak_bytes(cells) + pattern;
  const double needed_here = solver::estimated_machine_bytes(cells) + pattern;
  const MemoryBudget budget = memory_budget();
  auto refuse = [&](double need, double have, const std::string& limited_by) {
    char text[240];
    std::snprintf(text, sizeof text, " needs about %.2f GB of memory; %.2f GB are %s", need / 1e9, have / 1e9,
                  limited_by.c_str());
    throw support::Failure(support::kStatusNoMemory, grid + text);
  };
  if (budget.process > 0.0 && needed > budget.process) {
    refuse(needed, budget.process, "available under the address-space limit (ulimit -v)");
  }
  if (budget.machine > 0.0 && needed_here > budget.machine) {
    refuse(needed_here, budget.machine,
           budget.machine_limited_by +
               (needed_here > needed ? " (for all the processes of the run on this machine)" : ""));
  }
  if (budget.bytes() <= 0.0) {
    std::cerr << "warning: no figure of the memory available can be read (/proc/meminfo): the " << grid
              << " is not checked against it\n";
  } else if (!budget.free_memory_known) {
    std::cerr << "warning: the free memory of the machine cannot be read (/proc/meminfo): the " << grid
              << " is checked only against the limits of the process\n";
  }
}

// Over a sweep the stiffness tests keep two factorizations (X and Z share
// one, S has its own), about twice the memory of the other programs' one:
// refused (status 4) before anything large is allocated when the machine
// does not have it. A run of one frequency holds one factorization at a time.
void check_memory_for_factorizations(int nx, int ny, int factorizations, const char* what) {
  const long long cells = static_cast<long long>(nx) * ny;
  const double needed = factorizations * solver::estimated_peak_bytes(cells);
  const double needed_here = factorizations * solver::estimated_machine_bytes(cells);
  const MemoryBudget budget = memory_budget();
  auto refuse = [&](double need, double have, const std::string& limited_by) {
    char text[300];
    std::snprintf(text, sizeof text, "grid of %d x %d cells needs about %.2f GB of memory for %s; %.2f GB are %s",
                  nx, ny, need / 1e9, what, have / 1e9, limited_by.c_str());
    throw support::Failure(support::kStatusNoMemory, text);
  };
  if (budget.process > 0.0 && needed > budget.process)
    refuse(needed, budget.process, "available under the address-space limit (ulimit -v)");
  if (budget.machine > 0.0 && needed_here > budget.machine) refuse(needed_here, budget.machine, budget.machine_limited_by);
}

// How many frequencies of a sweep to factorize at once: two when both cores
// and the memory of two factorizations are there; --in-flight N, capped by
// the memory the run may take (as in the grid check).
int frequencies_in_flight(const RunOptions& options, int cycles, long long cells, double factorizations) {
  if (!options.sweep || cycles < 2 || !solver::concurrent_factorizations_allowed()) return 1;
  const double available = memory_budget().bytes();
  // each worker: a system and its factors; the run's own process: the pattern
  const double one = factorizations * solver::estimated_peak_bytes(cells) + 8.0e3 * static_cast<double>(cells);
  if (options.in_flight > 0) {
    const int wanted = std::min(options.in_flight, cycles);
    if (available <= 0.0 || wanted * one <= available) return wanted;
    const int fit = std::max(1, static_cast<int>(available / one));
    char text[200];
    std::snprintf(text, sizeof text,
                  "warning: --in-flight %d: %.2f GB of memory hold %d factorization(s) of %.2f GB at once; "
                  "factorizing %d at a time\n",
                  options.in_flight, available / 1e9, fit, one / 1e9, fit);
    std::cerr << text;
    return fit;
  }
  // On small grids starting a process costs more than the factorization.
  constexpr long long kSmallGrid = 60 * 60;
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  if (cells < kSmallGrid || cores < 2 || available <= 0.0 || 2.0 * one > available) return 1;
  return 2;
}

}  // namespace driver
