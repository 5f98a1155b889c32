#include "run/memory_budget.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace driver {
namespace {

// The value after `key` (e.g. "MemAvailable:") in a "key value [kB]" file, in bytes.
std::optional<double> field(const std::string& file, const std::string& key, double unit) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string k;
    double v = 0.0;
    if (words >> k >> v && k == key) return v * unit;
  }
  return std::nullopt;
}

// A one-number file of a control group ("max" is no limit).
std::optional<double> number_in(const std::string& file) {
  std::ifstream in(file);
  std::string word;
  if (!(in >> word) || word == "max") return std::nullopt;
  try {
    return std::stod(word);
  } catch (...) {
    return std::nullopt;
  }
}

// The control-group path of this process for a hierarchy ("" for cgroup v2,
// "memory" for the v1 memory controller), from /proc/self/cgroup.
std::optional<std::string> cgroup_path(const std::string& controller) {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    const auto a = line.find(':');
    const auto b = line.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    const std::string list = line.substr(a + 1, b - a - 1);
    bool match = controller.empty() ? list.empty() : false;
    std::istringstream names(list);
    for (std::string n; std::getline(names, n, ',');) match = match || n == controller;
    if (match) return line.substr(b + 1);
  }
  return std::nullopt;
}

// Room left under the memory limits of a group and its ancestors: limit less
// use (less the inactive page cache, which the kernel drops before failing).
std::optional<double> cgroup_room(const std::string& root, const std::string& path, const char* limit_file,
                                  const char* usage_file, const char* inactive_key) {
  std::optional<double> room;
  std::string p = path;
  while (true) {
    const std::string dir = root + (p == "/" ? "" : p);
    if (const std::optional<double> limit = number_in(dir + "/" + limit_file); limit && *limit < 1e18) {
      const double used = number_in(dir + "/" + usage_file).value_or(0.0) -
                          field(dir + "/memory.stat", inactive_key, 1.0).value_or(0.0);
      const double left = *limit - (used > 0.0 ? used : 0.0);
      if (!room || left < *room) room = left;
    }
    if (p.empty() || p == "/") break;
    const auto slash = p.find_last_of('/');
    p = slash == 0 || slash == std::string::npos ? "/" : p.substr(0, slash);
  }
  return room;
}

}  // namespace

double MemoryBudget::bytes() const {
  if (machine <= 0.0) return process;
  if (process <= 0.0) return machine;
  return std::min(machine, process);
}

MemoryBudget memory_budget() {
  MemoryBudget b;
  auto take = [&](std::optional<double> bytes, const char* what) {
    if (!bytes) return;
    const double v = *bytes > 1.0 ? *bytes : 1.0;  // a limit already reached leaves (almost) nothing
    if (b.machine <= 0.0 || v < b.machine) {
      b.machine = v;
      b.machine_limited_by = what;
    }
  };
  std::optional<double> free_memory = field("/proc/meminfo", "MemAvailable:", 1024.0);
  // ROCKFEM_AVAILABLE_MEMORY (bytes, a positive number) stands for the
  // machine's free memory: the tests of the grid check use it, so that a
  // grid beyond the memory is a small grid on every machine.
  if (const char* given = std::getenv("ROCKFEM_AVAILABLE_MEMORY"); given != nullptr) {
    char* end = nullptr;
    const double bytes = std::strtod(given, &end);
    if (end != given && *end == '\0' && bytes > 0.0 && std::isfinite(bytes)) free_memory = bytes;
  }
  b.free_memory_known = free_memory.has_value();
  take(free_memory, "available");

  rlimit as{};
  if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    // The address space counts more than the memory used: what is mapped
    // already, and the arenas and stacks the solver's threads reserve when
    // they start (measured: the peak address space of a run is 0.1 to 0.2 GB
    // above its mapping at the check plus its peak memory, on two cores).
    const double mapped = field("/proc/self/status", "VmSize:", 1024.0).value_or(0.0);
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    const double threads = 64.0e6 * static_cast<double>((cores > 0 ? cores : 1) + 2);
    const double left = static_cast<double>(as.rlim_cur) - mapped - threads;
    b.process = left > 1.0 ? left : 1.0;
  }

  if (const std::optional<std::string> v2 = cgroup_path("")) {
    take(cgroup_room("/sys/fs/cgroup", *v2, "memory.max", "memory.current", "inactive_file"),
         "available under the memory limit of the control group");
  }
  if (const std::optional<std::string> v1 = cgroup_path("memory")) {
    take(cgroup_room("/sys/fs/cgroup/memory", *v1, "memory.limit_in_bytes", "memory.usage_in_bytes",
                     "total_inactive_file"),
         "available under the memory limit of the control group");
  }
  return b;
}

}  // namespace driver
