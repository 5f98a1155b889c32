#pragma once
// Generated samples and process measurements shared by the whole-run benchmarks.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

// A two-layer permafrost sample of n x n cells, layers of n/4 rows, with the
// sweep frec_min .. frec_max in nfrec frequencies.
inline std::string layered_sample(int n, double frec_min = 10.0, double frec_max = 10000.0, int nfrec = 10) {
  std::ostringstream o;
  char f[64];
  std::snprintf(f, sizeof f, "%.17g\n%.17g\n%d\n", frec_min, frec_max, nfrec);
  o << f << "0.2\n" << n << "\n" << n << "\n    0\n    0\n2\n";
  for (double water : {0.10, 0.20}) {
    o << std::max(1, n / 4) << "\n";
    for (double v : {2.25e9, 1000.0, 1.8e-3, 2650.0, 920.0, 0.30, water, 1.0e-12, 1.0e-13, 0.0, 5.0e-5, 1.0e-6,
                     5.0e7, 1.4e5, 1.0e3, 38.0e9, 44.0e9, 8.6e9, 3.7e9}) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%-20.10e", v);
      o << buf << "\n";
    }
  }
  return o.str();
}

// Memory of a process and all its descendants, in bytes: the proportional
// set size (pages shared between processes, as a forked worker shares its
// parent's, counted once in all).
inline double tree_memory(pid_t root) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, double> pss;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stoi(name));
    pid_t ppid = 0;
    std::ifstream status(e.path() / "status");
    for (std::string key; status >> key;) {
      if (key == "PPid:") status >> ppid;
      std::string rest;
      std::getline(status, rest);
    }
    double kb = 0.0;
    std::ifstream rollup(e.path() / "smaps_rollup");
    for (std::string key; rollup >> key;) {
      if (key == "Pss:") rollup >> kb;
      std::string rest;
      std::getline(rollup, rest);
    }
    parent[pid] = ppid;
    pss[pid] = kb * 1024.0;
  }
  double total = 0.0;
  for (const auto& [pid, bytes] : pss) {
    for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == root) {
        total += bytes;
        break;
      }
    }
  }
  return total;
}

struct RunFigures {
  int status = -1;
  double wall = 0.0;      // s
  double cpu = 0.0;       // user and system seconds of the process
  double peak_rss = 0.0;  // bytes, the process and its descendants together (sampled every 50 ms)
  std::string stages;     // what the run wrote on its error stream
};

// Runs `program args` in `dir` on data.dat, with the stage times on.
inline RunFigures run_in(const fs::path& dir, const fs::path& program, const std::vector<std::string>& args) {
  RunFigures r;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int in = open("data.dat", O_RDONLY);
    const int out = open("trace.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("stages.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("ROCKFEM_STAGE_TIMES", "1", 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  std::atomic<bool> done{false};
  double peak = 0.0;
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak, tree_memory(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  done = true;
  sampler.join();
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peak_rss = std::max(peak, usage.ru_maxrss * 1024.0);
  r.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  std::ifstream stages(dir / "stages.txt");
  std::stringstream ss;
  ss << stages.rdbuf();
  r.stages = ss.str();
  return r;
}

}  // namespace bench
