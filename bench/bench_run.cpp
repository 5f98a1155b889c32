// Whole-run benchmark: runs comptest on generated layered samples of
// 60 x 60, 140 x 140 and 280 x 280 cells and prints, per grid, the wall time,
// the peak resident memory and the time of each stage.
//
//   build/bench_run [grid ...]      (default grids: 60 140 280)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_samples.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::vector<int> grids;
  for (int i = 1; i < argc; ++i) grids.push_back(std::atoi(argv[i]));
  if (grids.empty()) grids = {60, 140, 280};
  const fs::path exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
  const fs::path program = exe_dir / "comptest";

  for (int n : grids) {
    char tmpl[] = "/tmp/rockfem_bench_run.XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    std::ofstream(dir / "data.dat") << bench::layered_sample(n);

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
      execl(program.c_str(), "comptest", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    std::printf("grid %d x %d: exit status %d, wall %.2f s, peak memory %.0f MB\n", n, n,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1, wall, usage.ru_maxrss / 1024.0);
    std::ifstream stages(dir / "stages.txt");
    for (std::string line; std::getline(stages, line);)
      if (line.rfind("stage ", 0) == 0) std::printf("  %s\n", line.c_str() + 6);
    std::fflush(stdout);
    fs::remove_all(dir);
  }
  return 0;
}
