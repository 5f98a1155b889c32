// One pipeline for every program: each frequency plan runs each experiment,
// and one writer handles every program's result files. The same sample and
// frequencies go through every program, so that a fault of the shared code
// shows in each of them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/output_compare.hpp"
#include "helpers/run_helpers.hpp"
#include "solver/sparse_solver.hpp"

using namespace testing_support;

namespace {

// A small layered sample and three frequencies, 100 Hz to 10 kHz.
Sample small_sweep() {
  Sample s;
  s.nx = 4;
  s.ny = 4;
  s.nfrec = 3;
  s.frec_min = 100.0;
  s.frec_max = 1.0e4;
  s.layers[1].phi_layer_m = 0.10;
  return s;
}

struct ProgramFiles {
  const char* program;
  std::vector<std::string> tables;  // renamed from NAME.part at the normal end
  std::vector<std::string> files;   // every other file of the program (the trace aside)
  int normal_stop;
};

const std::vector<ProgramFiles>& programs() {
  static const std::vector<ProgramFiles> p = {
      {"comptest",
       {"sweep_p33.dat"},
       {"vp_eq.phi", "1000_over_q_eq.phi", "mod_pressure_p33", "mod_grad_pressure_p33", "matnum_p33",
        "matnum_p33_gnu"},
       7},
      {"comptest_mass",
       {"sweep_p33.dat"},
       {"vp_eq.dat", "1000_over_Qp_eq_ice.phi", "mod_pressure_p33_ice", "mod_grad_pressure_p33_ice", "fort.16", "fort.17",
        "fort.54", "fort.18", "matnum_p33", "matnum_p33_gnu"},
       40},
      {"sheartest",
       {"sweep_p55.dat"},
       {"vs_eq.dat", "1000_over_qs_eq.dat", "mod_pressure_p55_ice", "mod_grad_pressure_p55_ice", "matnum_p33",
        "matnum_p33_gnu"},
       7},
      {"stiffness", {"stiffness.dat", "angles.dat"}, {"matnum_p33", "matnum_p33_gnu"}, 7},
  };
  return p;
}

// The trace without comptest_mass's running-time record (processor time).
std::string timeless(const std::string& trace) {
  std::string out;
  for (const std::string& l : lines_of(trace))
    if (l.find(" running time=") != 0) out += l + "\n";
  return out;
}

// The frequencies of the sweep, from the sweep formula of the data file.
std::vector<double> sweep_frequencies(const Sample& s) {
  std::vector<double> f;
  for (int i = 1; i <= s.nfrec; ++i)
    f.push_back(std::pow(10.0, std::log10(s.frec_min) +
                                   (i - 1) * (std::log10(s.frec_max) - std::log10(s.frec_min)) / (s.nfrec - 1)));
  return f;
}

// Rows per cycle of a table: one, or one per angle 0, 5, ..., 90 in angles.dat.
std::size_t rows_per_cycle(const std::string& table) { return table == "angles.dat" ? 19 : 1; }

// Each table holds `cycles` cycles in order, each once: its first column
// steps through the sweep's frequencies.
void expect_cycles_once_in_order(const RunResult& r, const std::string& file, const std::string& table,
                                 const Sample& s, int cycles) {
  const std::vector<std::vector<double>> rows = table_rows(r.file(file));
  const std::size_t per = rows_per_cycle(table);
  ASSERT_EQ(rows.size(), per * static_cast<std::size_t>(cycles)) << file << "\n" << r.file(file);
  const std::vector<double> f = sweep_frequencies(s);
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_NEAR(rows[i][0], f[i / per], 1e-9 * f[i / per]) << table << " row " << i + 1;
}

}  // namespace

// Each plan on each experiment: a sweep with its frequencies factorized two
// at a time in worker processes writes the same files and trace, byte for
// byte, as one at a time in the run's own process (the same factorizations,
// in another process), for the direct plan and for the convergence ladder.
// The runs share one BLAS thread: the threads a factorization is given
// depend on how many run at once, and another split of a dense block sums in
// another order (a difference of rounding, not of the plan);
// and the ladder held to its first level (--converge with --max-refine 1)
// reads the same numbers as the direct plan on the same mesh.
TEST(Pipeline, EveryPlanRunsEveryExperiment) {
  const Sample s = small_sweep();
  const std::string data = data_file(s);
  for (const ProgramFiles& p : programs()) {
    SCOPED_TRACE(p.program);
    const std::string one_thread = "OPENBLAS_NUM_THREADS=1";
    const RunResult one =
        run_program(p.program, data, "", {.args = "--sweep --in-flight 1", .environment = one_thread});
    ASSERT_EQ(one.status, p.normal_stop) << one.errors;
    const std::string traced = one_thread + " ROCKFEM_TEST_TRACE_WORKERS=1";
    const bool workers = solver::concurrent_factorizations_allowed();
    const RunResult two =
        run_program(p.program, data, "", {.args = "--sweep --in-flight 2", .environment = traced});
    ASSERT_EQ(two.status, p.normal_stop) << two.errors;
    EXPECT_EQ(two.errors.find("worker ") != std::string::npos, workers) << two.errors;
    EXPECT_EQ(timeless(one.trace), timeless(two.trace));
    for (const std::vector<std::string>* names : {&p.tables, &p.files})
      for (const std::string& name : *names) EXPECT_EQ(one.file(name), two.file(name)) << name;

    const RunResult ladder = run_program(p.program, data, "",
                                         {.args = "--sweep --converge 0.01 --max-refine 1", .environment = one_thread});
    ASSERT_EQ(ladder.status, p.normal_stop) << ladder.errors;
    for (const char* in_flight : {"1", "2"}) {
      SCOPED_TRACE(std::string("ladder to K = 2, --in-flight ") + in_flight);
      const RunResult a = run_program(p.program, data, "",
                                      {.args = "--sweep --converge 1e-6 --max-refine 2", .environment = one_thread});
      const RunResult b = run_program(
          p.program, data, "",
          {.args = std::string("--sweep --converge 1e-6 --max-refine 2 --in-flight ") + in_flight,
           .environment = traced});
      ASSERT_EQ(a.status, p.normal_stop) << a.errors;
      ASSERT_EQ(b.status, p.normal_stop) << b.errors;
      EXPECT_EQ(value_after(a.trace, "refine K reached, estimated relative error of the modulus, of 1000/Q "), 2);
      EXPECT_EQ(b.errors.find("worker ") != std::string::npos, workers && std::string(in_flight) == "2")
          << b.errors;
      EXPECT_EQ(timeless(a.trace), timeless(b.trace));
      for (const std::vector<std::string>* names : {&p.tables, &p.files})
        for (const std::string& name : *names) EXPECT_EQ(a.file(name), b.file(name)) << name;
    }
    // The files of the readings and the table's own columns; the ladder's
    // three columns come after them.
    for (const std::string& name : p.files) EXPECT_EQ(one.file(name), ladder.file(name)) << name;
    const auto direct_rows = table_rows(one.file(p.tables[0]));
    const auto ladder_rows = table_rows(ladder.file(p.tables[0]));
    ASSERT_EQ(direct_rows.size(), ladder_rows.size());
    for (std::size_t i = 0; i < direct_rows.size(); ++i) {
      ASSERT_EQ(ladder_rows[i].size(), direct_rows[i].size() + 3);
      for (std::size_t c = 0; c < direct_rows[i].size(); ++c) EXPECT_EQ(ladder_rows[i][c], direct_rows[i][c]);
      EXPECT_EQ(ladder_rows[i][direct_rows[i].size()], 1.0) << "K reached";
    }
  }
}

// The shared result writer, for every program: at the normal end each table
// has its own name (no NAME.part left) and holds every cycle once, in order;
// a run of one frequency holds the first; the tables of an earlier run
// (finished or not) are gone before the new ones are written.
TEST(Pipeline, EveryProgramsTablesTakeTheirNamesWithEachCycleOnce) {
  const Sample s = small_sweep();
  const std::string data = data_file(s);
  const auto stale = [](const fs::path& dir) {
    for (const ProgramFiles& p : programs())
      for (const std::string& t : p.tables) {
        std::ofstream(dir / t) << "# a table of an earlier run\n 1 2 3\n";
        std::ofstream(dir / (t + ".part")) << "# an unfinished table of an earlier run\n 4 5 6\n";
      }
  };
  for (const ProgramFiles& p : programs()) {
    SCOPED_TRACE(p.program);
    for (const bool sweep : {false, true}) {
      SCOPED_TRACE(sweep ? "--sweep" : "one frequency");
      const RunResult r = run_program(p.program, data, "", {.args = sweep ? "--sweep" : "", .prepare = stale});
      ASSERT_EQ(r.status, p.normal_stop) << r.errors;
      for (const std::string& t : p.tables) {
        EXPECT_FALSE(r.has(t + ".part")) << t << ".part left at the normal end";
        if (!r.has(t)) {
          ADD_FAILURE() << t << " not renamed at the normal end";
          continue;
        }
        expect_cycles_once_in_order(r, t, t, s, sweep ? s.nfrec : 1);
      }
      // one progress line per cycle of a sweep, none for one frequency
      std::size_t progress = 0;
      for (const std::string& l : lines_of(r.errors))
        if (l.rfind("cycle ", 0) == 0 && l.find(" of 3, ") != std::string::npos) ++progress;
      EXPECT_EQ(progress, sweep ? 3u : 0u) << r.errors;
    }
  }
}

// A sweep that ends early, for every program: the frequencies are
// factorized two at a time and the worker of cycles 1 and 3 dies once it has
// sent cycle 1. The tables keep their incomplete names with cycles 1 and 2
// in them, and the message says so.
TEST(Pipeline, EveryProgramsTablesStayIncompleteWhenASweepEndsEarly) {
  if (!solver::concurrent_factorizations_allowed()) {
    GTEST_SKIP() << "this build factorizes one frequency at a time, in the run's own process: no workers";
  }
  const Sample s = small_sweep();
  for (const ProgramFiles& p : programs()) {
    SCOPED_TRACE(p.program);
    const RunResult r = run_program(p.program, data_file(s), "",
                                    {.args = "--sweep --in-flight 2",
                                     .environment = "ROCKFEM_TEST_KILL_WORKER_AFTER_CYCLE=1"});
    EXPECT_EQ(r.status, 6) << r.errors;
    EXPECT_NE(r.errors.find("the result files hold cycles 1 to 2 of 3"), std::string::npos) << r.errors;
    for (const std::string& t : p.tables) {
      EXPECT_FALSE(r.has(t)) << t << " has the name of a finished table";
      ASSERT_TRUE(r.has(t + ".part"));
      EXPECT_NE(r.errors.find(t + ".part"), std::string::npos) << r.errors;
      expect_cycles_once_in_order(r, t + ".part", t, s, 2);
    }
  }
}
