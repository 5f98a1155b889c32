// Runs that go wrong: every failure is reported with its status and a message
// naming the file and the reason, a refused input leaves the files of an
// earlier run untouched, and nothing non-finite passes under a normal status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helpers/run_helpers.hpp"
#include "solver/sparse_solver.hpp"

using namespace testing_support;

namespace {

bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// A result file left by an earlier run.
void earlier_run(const fs::path& dir) {
  for (const char* f : {"vp_eq.phi", "1000_over_q_eq.phi", "mod_pressure_p33", "matnum_p33"})
    std::ofstream(dir / f) << "earlier run\n";
}

}  // namespace

TEST(Reliability, FailuresAreReportedWithTheirStatusAndReason) {
  struct Case {
    const char* what;
    std::string data;
    RunSetup setup;
    int status;
    std::vector<std::string> in_errors;     // expected on the error stream
    bool computed;                          // the solve was reached
  };
  Sample ok;
  Sample bad_nx = ok;
  std::string unreadable = data_file(bad_nx);
  unreadable.replace(unreadable.find("\n4\n") + 1, 1, "x");  // nx unreadable (line 5)
  Sample huge = ok;
  huge.nx = INT_MAX;  // nothing about it may overflow
  Sample tall = ok;
  tall.nx = 1;
  tall.ny = INT_MAX;
  Sample big = ok;
  big.nx = big.ny = 200;  // about 1 GB, beyond the 0.2 GB the run is told it has
  const std::vector<Case> cases = {
      {"a result file on a full device",
       data_file(ok),
       {.prepare = [](const fs::path& d) { fs::create_symlink("/dev/full", d / "vp_eq.phi"); }},
       5,
       {"vp_eq.phi: cannot write (No space left on device)"},
       true},
      {"the trace on a full device",
       data_file(ok),
       {.stdout_to = "/dev/full"},
       5,
       {"standard output: cannot write (No space left on device)"},
       true},
      {"an unwritable result file, found before computing",
       data_file(ok),
       {.prepare = [](const fs::path& d) { fs::create_directory(d / "mod_grad_pressure_p33"); }},
       5,
       {"mod_grad_pressure_p33: cannot open for writing (Is a directory)"},
       false},
      {"an unreadable data file", unreadable, {.prepare = earlier_run}, 2, {"line 5"}, false},
      {"a grid that cannot be indexed", data_file(huge), {.prepare = earlier_run}, 4, {"cannot be indexed"}, false},
      {"a column that cannot be indexed", data_file(tall), {.prepare = earlier_run}, 4, {"cannot be indexed"}, false},
      {"a grid beyond the memory", data_file(big),
       {.prepare = earlier_run, .environment = "ROCKFEM_AVAILABLE_MEMORY=2e8"}, 4,
       {"200 x 200", "needs about 1.", "0.20 GB are available"}, false},
      {"an unknown option", data_file(ok), {.args = "--swep", .prepare = earlier_run}, 2,
       {"unknown option \"--swep\"", "Usage: comptest"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = run_program("comptest", c.data, "", c.setup);
    EXPECT_EQ(r.status, c.status) << r.errors;
    for (const std::string& e : c.in_errors) EXPECT_TRUE(contains(r.errors, e)) << r.errors;
    // a result file's message says in which folder it is (not the trace's)
    if (c.status == 5 && !contains(r.errors, "standard output")) {
      EXPECT_TRUE(contains(r.errors, ") in " + r.dir.string())) << r.errors;
    }
    if (c.setup.stdout_to == "trace.txt") {
      EXPECT_EQ(contains(r.trace, "number of unknowns"), c.computed);
    }
    if (c.setup.prepare && c.status != 5) {
      // a refused run leaves every file of the earlier run as it was
      for (const char* f : {"vp_eq.phi", "1000_over_q_eq.phi", "mod_pressure_p33", "matnum_p33"})
        EXPECT_EQ(r.file(f), "earlier run\n") << f;
      EXPECT_FALSE(r.has("mod_grad_pressure_p33"));
    }
    fs::remove_all(r.dir);
  }
}

// Every result file of comptest_mass, the fort.* files included, is emptied
// when the run starts: an unwritable fort.54 stops the run before the solve,
// and a run that ends early never leaves files of two runs side by side.
TEST(Reliability, EveryResultFileIsOpenedBeforeTheComputation) {
  Sample s;
  const RunResult r = run_program("comptest_mass", data_file(s), "",
                                  {.prepare = [](const fs::path& d) { fs::create_directory(d / "fort.54"); }});
  EXPECT_EQ(r.status, 5);
  EXPECT_TRUE(contains(r.errors, "fort.54: cannot open for writing")) << r.errors;
  EXPECT_FALSE(contains(r.trace, "number of unknowns"));

  Sample no_layers;
  no_layers.layers.clear();  // stop 222 in the material map, after the files are opened
  const RunResult r222 = run_program("comptest_mass", data_file(no_layers), "", {.prepare = [](const fs::path& d) {
                                       for (const char* f : {"fort.16", "fort.18", "vp_eq.dat"})
                                         std::ofstream(d / f) << "earlier run\n";
                                     }});
  EXPECT_EQ(r222.status, 222);
  for (const char* f : {"fort.16", "fort.18", "vp_eq.dat", "fort.17", "fort.54"}) EXPECT_EQ(r222.file(f), "") << f;
}

// A data file given as a directory is refused with a clear message.
TEST(Reliability, DirectoryAsDataFileIsRefused) {
  const RunResult r = run_program("sheartest", data_file(Sample{}), "",
                                  {.prepare = [](const fs::path& d) { fs::create_directory(d / "dir"); },
                                   .stdin_from = "dir"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.errors, "standard input: is a directory")) << r.errors;
}

// With inertia the result is a modulus only while the sample is much smaller
// than the fast P wavelength (about 4 km/s / 100 Hz = 40 m here): a warning
// on the error stream beyond a tenth of it, the trace unchanged.
TEST(Reliability, InertialTestWarnsWhenTheSampleIsNotSmallBesideTheWavelength) {
  struct Case {
    const char* program;
    double sample_length;
    bool warning;
  };
  for (const Case& c : {Case{"comptest_mass", 200.0, true}, Case{"comptest_mass", 3.0, false},
                        Case{"comptest", 200.0, false}}) {
    Sample s;
    s.sample_length = c.sample_length;
    const RunResult r = run_program(c.program, data_file(s));
    EXPECT_EQ(contains(r.errors, "is not small beside the fast P wavelength"), c.warning)
        << c.program << " " << c.sample_length << ": " << r.errors;
    EXPECT_FALSE(contains(r.trace, "warning"));
    fs::remove_all(r.dir);
  }
}

// One layer in the layered model: a homogeneous sample, as two identical layers.
TEST(Reliability, OneLayerMeansAHomogeneousSample) {
  Sample one;
  one.layers.resize(1);
  one.layers[0].nl = 3;
  Sample two = one;
  two.layers = {one.layers[0], one.layers[0]};
  for (const char* program : {"comptest", "sheartest"}) {
    SCOPED_TRACE(program);
    const RunResult r1 = run_program(program, data_file(one));
    const RunResult r2 = run_program(program, data_file(two));
    ASSERT_EQ(r1.status, 7) << r1.errors;
    ASSERT_EQ(r2.status, 7) << r2.errors;
    const std::string vel = program == std::string("comptest") ? "vp_eq.phi" : "vs_eq.dat";
    EXPECT_EQ(r1.file(vel), r2.file(vel));
    const std::string pres = program == std::string("comptest") ? "mod_pressure_p33" : "mod_pressure_p55_ice";
    EXPECT_EQ(r1.file(pres), r2.file(pres));
    fs::remove_all(r1.dir);
    fs::remove_all(r2.dir);
  }
}

// ---- Faults in the process around the computation ----

namespace {

// A program started in the background in `dir` (data.dat on standard input,
// trace.txt and errors.txt), so that the test can act on it while it runs.
pid_t start_program(const fs::path& dir, const std::string& program, const std::string& args,
                    const std::string& environment) {
  const std::string cmd = "cd '" + dir.string() + "' && exec env " + environment + " '" +
                          std::string(ROCKFEM_BIN_DIR) + "/" + program + "' " + args +
                          " < data.dat > trace.txt 2> errors.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// The raw wait status of `pid`, waiting at most `seconds`; -1 (the process
// killed) when it has not ended by then.
int wait_for(pid_t pid, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int raw = 0;
  while (std::chrono::steady_clock::now() < until) {
    if (::waitpid(pid, &raw, WNOHANG) == pid) return raw;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &raw, 0);
  return -1;
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Polls `file` until it contains `text` (at most `seconds`).
bool wait_for_text(const fs::path& file, const std::string& text, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (contains(slurp(file), text)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The worker processes named on the error stream ("worker <pid>: cycle <i>",
// the ROCKFEM_TEST_TRACE_WORKERS hook), with the cycles each one took.
std::map<int, std::vector<int>> workers_named(const std::string& errors) {
  std::map<int, std::vector<int>> w;
  for (const std::string& l : lines_of(errors)) {
    int pid = 0, cycle = 0;
    if (std::sscanf(l.c_str(), "worker %d: cycle %d", &pid, &cycle) == 2) w[pid].push_back(cycle);
  }
  return w;
}

// A process that still runs (a zombie has ended).
bool running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const auto paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

// Whether every process of `pids` has ended within `seconds`.
bool all_end_within(const std::vector<int>& pids, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    bool any = false;
    for (int p : pids) any = any || running(p);
    if (!any) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

// Rows of a sweep table (lines that are not the header).
std::size_t row_count(const std::string& text) {
  std::size_t n = 0;
  for (const std::string& l : lines_of(text)) n += !l.empty() && l[0] != '#';
  return n;
}

// A sweep long enough to be interrupted in the middle: 100 x 100 cells,
// twelve frequencies, each factorized for a good fraction of a second.
Sample long_sweep() {
  Sample s;
  s.nx = s.ny = 100;
  s.nfrec = 12;
  s.layers[0].nl = s.layers[1].nl = 50;
  return s;
}

}  // namespace

// Each fault of the process with its status and what it leaves: a worker
// that fails or dies never produces output of its own (each file once), the
// run ends with the status of the fault and a message naming it, the sweep
// table stays under its temporary name with the rows of the cycles before
// the fault, and no worker outlives the run.
TEST(ProcessFaults, EachFaultEndsWithItsStatusAndLeavesCleanFiles) {
  if (!solver::concurrent_factorizations_allowed()) {
    GTEST_SKIP() << "this build factorizes one frequency at a time, in the run's own process: no workers";
  }
  enum class Act { None, Terminate, Kill, SecondRun };
  struct Case {
    const char* what;
    Sample sample;
    std::string environment;
    Act act;
    int status;                     // -1: killed by a signal
    std::vector<std::string> in_errors;
    int rows;                       // rows of the incomplete table sweep_p33.dat.part; -1: some, fewer than nfrec
  };
  Sample small;
  small.nx = small.ny = 6;
  small.nfrec = 4;
  small.layers[0].nl = small.layers[1].nl = 3;
  const std::vector<Case> cases = {
      {"the first allocation of a worker fails", small, "ROCKFEM_TEST_FAIL_WORKER_ALLOCATION=1", Act::None, 4,
       {"factorizing frequency 1 failed: not enough memory", "try --in-flight 1"}, 0},
      {"a worker killed between cycles", small, "ROCKFEM_TEST_KILL_WORKER_AFTER_CYCLE=1", Act::None, 6,
       {"factorizing frequency 3 was killed by SIGKILL", "the result files hold cycles 1 to 2 of 4"}, 2},
      {"SIGTERM to the run", long_sweep(), "", Act::Terminate, 8, {"comptest: interrupted by SIGTERM"}, -1},
      {"SIGKILL to the run", long_sweep(), "", Act::Kill, -1, {}, -1},
      {"a second run in the folder", long_sweep(), "", Act::SecondRun, 8, {"interrupted by SIGTERM"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = fs::temp_directory_path() / ("rockfem_faults_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "data.dat") << data_file(c.sample);
    std::ofstream(dir / "sweep_p33.dat") << "# an earlier run\n1 2 3\n";
    const pid_t pid = start_program(dir, "comptest", "--sweep --in-flight 2",
                                    "ROCKFEM_TEST_TRACE_WORKERS=1 " + c.environment);
    std::string second_errors;
    int second_status = -1;
    if (c.act != Act::None) {
      // Both workers have started their first cycle (each writes its line
      // itself: on a loaded machine the worker of cycle 2 may write first).
      ASSERT_TRUE(wait_for_text(dir / "errors.txt", ": cycle 1\n", 120)) << slurp(dir / "errors.txt");
      ASSERT_TRUE(wait_for_text(dir / "errors.txt", ": cycle 2\n", 120)) << slurp(dir / "errors.txt");
      if (c.act == Act::SecondRun) {
        const std::string cmd = "cd '" + dir.string() + "' && '" + ROCKFEM_BIN_DIR +
                                "/comptest' --sweep < data.dat > trace2.txt 2> errors2.txt";
        const int raw = std::system(cmd.c_str());
        second_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        second_errors = slurp(dir / "errors2.txt");
      }
      ::kill(pid, c.act == Act::Kill ? SIGKILL : SIGTERM);
    }
    const int raw = wait_for(pid, 300);
    const int status = raw >= 0 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (c.act == Act::Kill) {
      EXPECT_TRUE(raw >= 0 && WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL);
    }
    const std::string errors = slurp(dir / "errors.txt");
    const std::string trace = slurp(dir / "trace.txt");
    EXPECT_EQ(status, c.status) << errors;
    for (const std::string& e : c.in_errors) EXPECT_TRUE(contains(errors, e)) << errors;

    // Workers ran (two, when the test waited for both), and none is left a
    // second after the run ended.
    const auto workers = workers_named(errors);
    EXPECT_GE(workers.size(), 1u) << errors;
    EXPECT_LE(workers.size(), 2u) << errors;
    if (c.act != Act::None) {
      EXPECT_EQ(workers.size(), 2u) << errors;
    }
    std::vector<int> pids;
    for (const auto& [p, cycles] : workers) pids.push_back(p);
    EXPECT_TRUE(all_end_within(pids, 1.0));

    // Everything came out of the run's own process, once (what a killed
    // process had not yet handed to the system is lost).
    std::size_t stops = 0, runs_of_map = 0;
    for (const std::string& l : lines_of(errors)) {
    const bool warning = l.rfind("comptest: warning:", 0) == 0;  // warnings come before the run's end
    stops += (l.rfind("comptest: ", 0) == 0 && !warning) || l.rfind("STOP", 0) == 0;
  }
    EXPECT_LE(stops, 1u) << errors;
    for (const std::string& l : lines_of(trace)) runs_of_map += contains(l, "average density rob_med");
    EXPECT_EQ(runs_of_map, c.act == Act::Kill ? runs_of_map : 1u);
    EXPECT_EQ(lines_of(slurp(dir / "matnum_p33_gnu")).size(),
              static_cast<std::size_t>(c.sample.nx * c.sample.ny));

    // No table passes for a finished one; the incomplete one holds whole rows.
    EXPECT_FALSE(fs::exists(dir / "sweep_p33.dat"));
    const std::string part = slurp(dir / "sweep_p33.dat.part");
    const std::size_t rows = row_count(part);
    if (c.rows >= 0) {
      EXPECT_EQ(rows, static_cast<std::size_t>(c.rows)) << part;
    } else {
      EXPECT_LT(rows, static_cast<std::size_t>(c.sample.nfrec)) << part;
    }
    EXPECT_TRUE(part.empty() || part.back() == '\n');
    // One line per cycle in vp_eq.phi (a signal may arrive between the files
    // of a cycle being handed to the system).
    const std::size_t vp_lines = lines_of(slurp(dir / "vp_eq.phi")).size();
    if (c.act == Act::None) {
      EXPECT_EQ(vp_lines, rows);
    } else if (c.act != Act::Kill) {
      EXPECT_GE(vp_lines, rows);
      EXPECT_LE(vp_lines, rows + 1);
    }

    if (c.act == Act::SecondRun) {
      EXPECT_EQ(second_status, 5) << second_errors;
      EXPECT_TRUE(contains(second_errors, "another run is using the folder " + dir.string())) << second_errors;
      EXPECT_EQ(slurp(dir / "trace2.txt"), "");
    }
    fs::remove_all(dir);
  }
}

// Limits and standard streams: a run refused by the address-space limit
// leaves the files of an earlier run as they were; closed standard streams
// do not send the trace or the progress lines into a result file; a run
// without --sweep removes the sweep table of an earlier run.
TEST(ProcessFaults, LimitsAndStandardStreams) {
  Sample s;
  Sample big;
  big.nx = big.ny = 200;
  big.layers[0].nl = big.layers[1].nl = 100;
#if defined(__SANITIZE_ADDRESS__)
  const bool start_needs_more = true;  // the shadow memory needs far more address space than any limit here
#elif ROCKFEM_MPI
  const bool start_needs_more = true;  // so does MPI's start-up, which comes before the grid check
#else
  const bool start_needs_more = false;
#endif
  if (!start_needs_more) {
    const RunResult r = run_program("comptest", data_file(big), "",
                                    {.prepare = earlier_run, .limits = "ulimit -v 400000;"});
    EXPECT_EQ(r.status, 4) << r.errors;
    EXPECT_TRUE(contains(r.errors, "grid of 200 x 200 cells needs about")) << r.errors;
    EXPECT_TRUE(contains(r.errors, "under the address-space limit (ulimit -v)")) << r.errors;
    for (const char* f : {"vp_eq.phi", "1000_over_q_eq.phi", "mod_pressure_p33", "matnum_p33"})
      EXPECT_EQ(r.file(f), "earlier run\n") << f;
    fs::remove_all(r.dir);
  }

  const RunResult normal = run_program("comptest", data_file(s), "", {.args = "--sweep"});
  ASSERT_EQ(normal.status, 7) << normal.errors;
  EXPECT_EQ(row_count(normal.file("sweep_p33.dat")), static_cast<std::size_t>(s.nfrec));
  EXPECT_FALSE(normal.has("sweep_p33.dat.part"));
  const RunResult no_stdout = run_program("comptest", data_file(s), "", {.args = "--sweep", .stdout_to = "&-"});
  const RunResult no_stderr = run_program("comptest", data_file(s), "", {.args = "--sweep", .stderr_to = "&-"});
  for (const RunResult* r : {&no_stdout, &no_stderr}) {
    EXPECT_EQ(r->status, 7) << r->errors;
    for (const char* f : {"vp_eq.phi", "1000_over_q_eq.phi", "sweep_p33.dat", "matnum_p33", "mod_pressure_p33"})
      EXPECT_EQ(r->file(f), normal.file(f)) << f;
  }
  fs::remove_all(no_stdout.dir);
  fs::remove_all(no_stderr.dir);

  const RunResult single = run_program("comptest", data_file(s), "", {.prepare = [](const fs::path& d) {
                                         std::ofstream(d / "sweep_p33.dat") << "# earlier\n1 2\n";
                                         std::ofstream(d / "sweep_p33.dat.part") << "# earlier\n";
                                       }});
  EXPECT_EQ(single.status, 7) << single.errors;
  // the earlier tables are gone: the run's own one-row table is in their place
  EXPECT_EQ(row_count(single.file("sweep_p33.dat")), 1u);
  EXPECT_EQ(single.file("sweep_p33.dat").find("earlier"), std::string::npos);
  EXPECT_FALSE(single.has("sweep_p33.dat.part"));
  fs::remove_all(single.dir);
  fs::remove_all(normal.dir);
}

// The memory a run may take is the smaller of the machine's and the
// process's figures: with the free memory standing for one factorization
// and a wide address-space limit, a sweep asked to factorize two
// frequencies at once does one at a time, and says so.
TEST(ProcessFaults, MemoryBudgetIsTheSmallerOfTheMachineAndTheProcess) {
#if defined(__SANITIZE_ADDRESS__) || ROCKFEM_MPI
  GTEST_SKIP() << "an address-space limit (the sanitizers' shadow memory, MPI's start-up) or no workers";
#else
  if (!solver::concurrent_factorizations_allowed()) GTEST_SKIP() << "no workers in this build";
  Sample s;
  s.nfrec = 3;
  const long long cells = static_cast<long long>(s.nx) * s.ny;
  // a worker's system and factors, and the pattern of the run's own process
  const double one = solver::estimated_peak_bytes(cells) + 8.0e3 * static_cast<double>(cells);
  const std::string machine = "ROCKFEM_AVAILABLE_MEMORY=" + std::to_string(static_cast<long long>(1.5 * one));
  const char* const wide_limit = "ulimit -v 64000000;";  // 64 GB of address space
  const RunResult limited = run_program("comptest", data_file(s), "",
                                        {.args = "--sweep --in-flight 2", .environment = machine, .limits = wide_limit});
  ASSERT_EQ(limited.status, 7) << limited.errors;
  EXPECT_TRUE(contains(limited.errors, "warning: --in-flight 2: 0.0")) << limited.errors;
  EXPECT_TRUE(contains(limited.errors, "hold 1 factorization(s)")) << limited.errors;
  EXPECT_TRUE(contains(limited.errors, "factorizing 1 at a time")) << limited.errors;
  // with room for both, no warning
  const std::string roomy = "ROCKFEM_AVAILABLE_MEMORY=" + std::to_string(static_cast<long long>(3.0 * one));
  const RunResult both = run_program("comptest", data_file(s), "",
                                     {.args = "--sweep --in-flight 2", .environment = roomy, .limits = wide_limit});
  ASSERT_EQ(both.status, 7) << both.errors;
  EXPECT_FALSE(contains(both.errors, "--in-flight 2:")) << both.errors;
#endif
}

// Inputs whose printed coefficients of cell (1,1) overflow (the results
// themselves would stay finite): the run ends with status 3 naming the
// coefficient, and the trace shows nothing that is not a number.
TEST(Reliability, APrintedCoefficientThatIsNotANumberEndsTheRunWithStatus3) {
  struct Case {
    const char* program;
    int key_model;  // 0 permafrost, 1 shaley sand
    double Layer::*field;
    double value;
    const char* coefficient;
  };
  const Case cases[] = {
      {"sheartest", 1, &Layer::rs1, 1e20, "capa_1"},  // the radius squared in single precision
      {"comptest", 1, &Layer::rs3, 1e160, "capa_3"},
      {"comptest_mass", 1, &Layer::rs3, 1e160, "capa_3"},
      {"sheartest", 1, &Layer::rs3, 1e160, "capa_3"},
      {"comptest", 0, &Layer::capa_3_0, 1e308, "capa_3"},
      {"comptest_mass", 0, &Layer::capa_3_0, 1e308, "capa_3"},
      {"sheartest", 0, &Layer::capa_3_0, 1e308, "capa_3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " key_model " + std::to_string(c.key_model) + " value " +
                 std::to_string(c.value));
    Sample s;
    s.key_model = c.key_model;
    for (Layer& l : s.layers) l.*c.field = c.value;
    const RunResult r = run_program(c.program, data_file(s));
    EXPECT_EQ(r.status, 3) << r.errors;
    EXPECT_TRUE(contains(r.errors, std::string("coefficient ") + c.coefficient + " of cell (j=1, k=1)")) << r.errors;
    EXPECT_FALSE(contains(r.trace, "NaN")) << r.trace;
    EXPECT_FALSE(contains(r.trace, "Infinity")) << r.trace;
    fs::remove_all(r.dir);
  }
}
