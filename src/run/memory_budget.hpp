#pragma once
// The memory a run may still take, as the smallest of what limits it: the
// machine's free memory (MemAvailable), the address-space limit of the
// process (RLIMIT_AS, `ulimit -v`, less what the process maps already) and
// the memory limit of its control group (cgroup v2 memory.max or v1
// memory.limit_in_bytes, less what the group uses, page cache it can drop
// excepted). A limit beyond which an allocation fails, or the process is
// killed, makes the grid check refuse the grid before anything is allocated.
#include <string>

namespace driver {

struct MemoryBudget {
  // What all the processes of the run on this machine may take together
  // (free memory, control group), and what this process may map (address
  // space); 0 when no figure could be read.
  double machine = 0.0;
  std::string machine_limited_by;  // what gives the figure, for the messages
  double process = 0.0;
  bool free_memory_known = false;  // MemAvailable could be read
  // The smaller figure (0 when neither is known), for one process.
  double bytes() const;
};

MemoryBudget memory_budget();

}  // namespace driver
