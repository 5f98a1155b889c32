// Sweeps that end early and are taken up again: every interruption ends with
// status 8 and its message; --resume in the folder of an interrupted sweep
// gives the files and trace of a sweep never interrupted, refuses another
// run's folder, and says when there is nothing to do.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helpers/run_helpers.hpp"
#include "solver/sparse_solver.hpp"

using namespace testing_support;

namespace {

bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A folder of its own for each run of a test, removed at the end.
struct Folder {
  fs::path dir;
  explicit Folder(const std::string& name)
      : dir(fs::temp_directory_path() / ("rockfem_resume_" + std::to_string(::getpid()) + "_" + name)) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Folder() {
    if (std::getenv("ROCKFEM_KEEP_SCRATCH") == nullptr) fs::remove_all(dir);
  }
};

std::string command(const fs::path& dir, const std::string& program, const std::string& args,
                    const std::string& trace) {
  return "cd '" + dir.string() + "' && exec '" + std::string(ROCKFEM_BIN_DIR) + "/" + program + "' " + args +
         " data.dat > " + trace + " 2>> errors.txt";
}

// Runs to the end; the exit status.
int run_in(const fs::path& dir, const std::string& program, const std::string& args,
           const std::string& trace = "trace.txt") {
  const int raw = std::system(command(dir, program, args, trace).c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Starts in the background; SIGTERM once the progress line of cycle `after`
// is on the error stream; the exit status (-1: not a normal exit).
int run_and_terminate_after(const fs::path& dir, const std::string& program, const std::string& args, int after,
                            int cycles) {
  const std::string cmd = command(dir, program, args, "trace.txt");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const std::string mark = "cycle " + std::to_string(after) + " of " + std::to_string(cycles);
  int raw = 0;
  for (int polls = 0; polls < 30000; ++polls) {
    if (::waitpid(pid, &raw, WNOHANG) == pid) return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (contains(slurp(dir / "errors.txt"), mark)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The files of a run's folder that the comparison covers (its own notes and
// the journal of an unfinished sweep are not results).
std::vector<std::string> result_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n == "errors.txt" || n == "data.dat" || n == ".rockfem.lock" || n == "trace.txt") continue;
    names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The trace less the processor-time line of comptest_mass, which no two runs share.
std::string without_running_time(const std::string& trace) {
  std::string kept;
  for (const std::string& l : lines_of(trace))
    if (!contains(l, "running time=")) kept += l + "\n";
  return kept;
}

// A sweep of 24 x 24 cells over 10 frequencies: long enough to be stopped
// between its cycles, short enough to be run many times.
Sample short_sweep() { return two_layer_sample(24, 12, 10); }

}  // namespace

// A SIGTERM after cycle k (k = 1, 4, 8) then --resume gives, byte for byte,
// every file and the trace of the sweep never interrupted: every program,
// the direct plan one and two frequencies at a time, --converge, and a graded
// mesh (whose element grid is one of the files).
TEST(Resume, AfterASigtermAtEachPointEqualsTheUninterruptedSweep) {
  struct Case {
    const char* program;
    std::string args;
    const char* table;
  };
  const bool workers = solver::concurrent_factorizations_allowed();
  std::vector<Case> cases = {{"comptest", "--sweep --in-flight 1", "sweep_p33.dat"},
                             {"sheartest", "--sweep --in-flight 1", "sweep_p55.dat"},
                             {"comptest_mass", "--sweep --in-flight 1", "sweep_p33.dat"},
                             {"stiffness", "--sweep --in-flight 1", "stiffness.dat"},
                             {"comptest", "--sweep --in-flight 1 --converge 0.05 --max-refine 2", "sweep_p33.dat"},
                             {"comptest", "--sweep --in-flight 1 --graded", "sweep_p33.dat"}};
  if (workers) {
    cases.push_back({"comptest", "--sweep --in-flight 2", "sweep_p33.dat"});
    cases.push_back({"stiffness", "--sweep --in-flight 2", "stiffness.dat"});
  }
  const std::string data = data_file(short_sweep());
  const int cycles = short_sweep().nfrec;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    Folder whole(std::string(c.program) + "_whole");
    std::ofstream(whole.dir / "data.dat") << data;
    const int normal = run_in(whole.dir, c.program, c.args);
    ASSERT_TRUE(normal == 7 || normal == 40) << slurp(whole.dir / "errors.txt");
    int resumed = 0;
    for (int after : {1, 4, 8}) {
      SCOPED_TRACE("SIGTERM after cycle " + std::to_string(after));
      Folder cut(std::string(c.program) + "_cut");
      std::ofstream(cut.dir / "data.dat") << data;
      const int stopped = run_and_terminate_after(cut.dir, c.program, c.args, after, cycles);
      const std::string errors = slurp(cut.dir / "errors.txt");
      if (stopped == normal) continue;  // ended before the signal came: nothing to take up
      ASSERT_EQ(stopped, 8) << errors;
      EXPECT_TRUE(contains(errors, std::string(c.program) + ": interrupted by SIGTERM")) << errors;
      ASSERT_TRUE(fs::exists(cut.dir / (std::string(c.table) + ".part")));

      ASSERT_EQ(run_in(cut.dir, c.program, c.args + " --resume --quiet", "quiet.txt"), normal)
          << slurp(cut.dir / "errors.txt");
      // the journal is gone with the normal end; the trace of the resumed
      // run, asked for on standard output, is the whole sweep's
      EXPECT_FALSE(fs::exists(cut.dir / ".rockfem.resume"));
      EXPECT_EQ(slurp(cut.dir / "quiet.txt"), "");
      fs::remove(cut.dir / "quiet.txt");
      EXPECT_EQ(result_names(cut.dir), result_names(whole.dir));
      for (const std::string& name : result_names(whole.dir)) {
        EXPECT_TRUE(slurp(cut.dir / name) == slurp(whole.dir / name)) << name;
      }
      EXPECT_TRUE(contains(slurp(cut.dir / "errors.txt"), "resuming the sweep: frequencies 1 to "))
          << slurp(cut.dir / "errors.txt");
      ++resumed;
    }
    EXPECT_GE(resumed, 2);  // the sweep is long enough to be stopped in its middle
    // the trace: a resumed sweep writes the kept cycles' trace again
    Folder cut(std::string(c.program) + "_trace");
    std::ofstream(cut.dir / "data.dat") << data;
    if (run_and_terminate_after(cut.dir, c.program, c.args, 3, cycles) == 8) {
      ASSERT_EQ(run_in(cut.dir, c.program, c.args + " --resume"), normal);
      EXPECT_EQ(without_running_time(slurp(cut.dir / "trace.txt")),
                without_running_time(slurp(whole.dir / "trace.txt")));
    }
  }
}

// SIGINT or SIGTERM at any moment of a run, from its start to its last
// cycle, ends it with status 8 and the message (a run that finished before
// the signal keeps its normal end). `timeout` sends the signal to the
// program and then to its whole process group, workers included.
TEST(Interruption, AtAnyPointOfASweepEndsWithStatus8AndItsMessage) {
  Folder f("timeouts");
  std::ofstream(f.dir / "data.dat") << data_file(short_sweep());
  const std::string in_flight = solver::concurrent_factorizations_allowed() ? "2" : "1";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_in(f.dir, "comptest", "--sweep --quiet --in-flight " + in_flight), 7);
  const double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // the time the program takes to be loaded and start (a sanitizer build
  // takes much longer than 0.1 s): before it, a signal takes its default
  // action, which is the window README names
  const auto loading = std::chrono::steady_clock::now();
  ASSERT_EQ(std::system(("'" + std::string(ROCKFEM_BIN_DIR) + "/comptest' --help > /dev/null 2>&1").c_str()), 0);
  const double started =
      std::max(0.1, 2.0 * std::chrono::duration<double>(std::chrono::steady_clock::now() - loading).count());
  int interrupted = 0;
  for (int step = 0; step < 12; ++step) {
    // from after the program's libraries are loaded to near the end
    const double t = started + std::max(0.0, 0.9 * whole - started) * step / 11.0;
    for (const char* sig : {"INT", "TERM"}) {
      SCOPED_TRACE(std::string("SIG") + sig + " after " + std::to_string(t) + " s");
      fs::remove(f.dir / "errors.txt");
      const std::string cmd = "cd '" + f.dir.string() + "' && timeout --preserve-status -s " + sig + " " +
                              std::to_string(t) + " '" + ROCKFEM_BIN_DIR + "/comptest' --sweep --quiet --in-flight " +
                              in_flight + " data.dat 2> errors.txt";
      const int raw = std::system(cmd.c_str());
      const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      const std::string errors = slurp(f.dir / "errors.txt");
      if (status == 7 && contains(errors, "STOP 7")) continue;  // the sweep was over
      EXPECT_EQ(status, 8) << errors;
      EXPECT_TRUE(contains(errors, std::string("comptest: interrupted by SIG") + sig)) << errors;
      ++interrupted;
    }
  }
  EXPECT_GE(interrupted, 12);
}

// --resume refused: another data file, other options, no journal, with
// --reduced or without --sweep (status 2, the message says what differs, the
// files stay as they are); and a finished sweep has nothing to resume.
TEST(Resume, RefusesAnotherRunAndSaysWhenNothingIsLeft) {
  const Sample s = short_sweep();
  Folder f("refused");
  std::ofstream(f.dir / "data.dat") << data_file(s);
  ASSERT_EQ(run_and_terminate_after(f.dir, "comptest", "--sweep --in-flight 1", 2, s.nfrec), 8);
  const std::string part = slurp(f.dir / "sweep_p33.dat.part");
  Sample other = s;
  other.layers[1].eta = 2.0e-3;
  struct Case {
    const char* what;
    std::string data;
    std::string args;
    std::string message;
  };
  const std::vector<Case> refused = {
      {"another data file", data_file(other), "--sweep --resume", "differs from the one the interrupted run read"},
      {"other options", data_file(s), "--sweep --resume --refine 2",
       "the options differ: \"--sweep --refine 2\" here, \"--sweep\" in the interrupted run"},
      {"more frequencies", data_file(s), "--sweep --resume --points 12", "the options differ"},
      {"with --reduced", data_file(s), "--sweep --resume --reduced", "not available with --reduced"},
      {"without --sweep", data_file(s), "--resume", "option --resume needs --sweep"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    std::ofstream(f.dir / "data.dat") << c.data;
    fs::remove(f.dir / "errors.txt");
    EXPECT_EQ(run_in(f.dir, "comptest", c.args), 2);
    EXPECT_TRUE(contains(slurp(f.dir / "errors.txt"), c.message)) << slurp(f.dir / "errors.txt");
    EXPECT_EQ(slurp(f.dir / "sweep_p33.dat.part"), part);
  }
  // the same run is taken up, then a finished sweep is left as it is
  std::ofstream(f.dir / "data.dat") << data_file(s);
  ASSERT_EQ(run_in(f.dir, "comptest", "--sweep --resume --in-flight 1"), 7);
  const std::string table = slurp(f.dir / "sweep_p33.dat");
  fs::remove(f.dir / "errors.txt");
  EXPECT_EQ(run_in(f.dir, "comptest", "--sweep --resume", "again.txt"), 7);
  EXPECT_TRUE(contains(slurp(f.dir / "errors.txt"), "nothing to resume: the sweep in")) << slurp(f.dir / "errors.txt");
  EXPECT_EQ(slurp(f.dir / "again.txt"), "");
  EXPECT_EQ(slurp(f.dir / "sweep_p33.dat"), table);

  // a folder where no sweep ended early
  Folder empty("empty");
  std::ofstream(empty.dir / "data.dat") << data_file(s);
  EXPECT_EQ(run_in(empty.dir, "comptest", "--sweep --resume"), 2);
  EXPECT_TRUE(contains(slurp(empty.dir / "errors.txt"), "nothing to resume in")) << slurp(empty.dir / "errors.txt");
}
