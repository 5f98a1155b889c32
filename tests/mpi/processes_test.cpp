// The programs of the MPI build on several processes: every rank runs in a
// directory of its own, so that what each rank writes and the status each
// one ends with can be told apart.
//  - rank 0 writes the trace and the files; the other ranks write nothing and
//    end with rank 0's status, for a normal end and for stops before, at and
//    after the solver, without an abort message and within a time bound;
//  - the shipped examples give the same trace and files on 3 processes as
//    on 1 (within the rounding of two solves, kBetweenSolves, the text
//    identical); 2 processes are held to
//    the golden outputs by the driver's golden test run on 2 processes
//    (mpi2.Golden.*).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/run_helpers.hpp"
#include "helpers/output_compare.hpp"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct Rank {
  fs::path dir;
  int status = -1;
};

struct MpiRun {
  int status = -1;         // of mpirun
  std::string mpirun_errors;  // and mpirun's standard output
  std::vector<Rank> ranks;  // by rank
};

// Runs `program` on `np` processes; rank r works in dir/rank<r> with the data
// file on its standard input.
MpiRun run_on(int np, const std::string& program, const std::string& data, const std::string& porosity_frac = "") {
  static int counter = 0;
  const fs::path dir = fs::temp_directory_path() /
                       ("rockfem_mpi_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "data.dat") << data;
  if (!porosity_frac.empty()) std::ofstream(dir / "porosity.frac") << porosity_frac;
  // each rank: its own directory, the porosity field beside it, its status in
  // a file. mpirun ends the other processes once one has ended with a status
  // other than 0, so no wrapper ends before every rank's status is written
  // (a barrier of the shells, bounded by a minute): a rank whose program has
  // ended but whose status is not yet written would otherwise be killed.
  const std::string rank_script =
      "trap \"\" TERM; r=${OMPI_COMM_WORLD_RANK:-$PMI_RANK}; mkdir rank$r && cd rank$r && "
      "{ [ ! -f ../porosity.frac ] || cp ../porosity.frac .; } && "
      "\"$0\" < ../data.dat > trace.txt 2> errors.txt; s=$?; echo $s > status; "
      "n=0; while [ $(ls ../rank*/status 2>/dev/null | wc -l) -lt " + std::to_string(np) +
      " ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done; exit $s";
  const std::string cmd = "cd '" + dir.string() + "' && timeout 300 " + ROCKFEM_MPIRUN + " -np " +
                          std::to_string(np) + " sh -c '" + rank_script + "' '" + ROCKFEM_BIN_DIR + "/" + program +
                          "' > mpirun_out.txt 2> mpirun_errors.txt";
  const int raw = std::system(cmd.c_str());
  MpiRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.mpirun_errors = slurp(dir / "mpirun_errors.txt") + slurp(dir / "mpirun_out.txt");
  for (int r = 0; r < np; ++r) {
    Rank k;
    k.dir = dir / ("rank" + std::to_string(r));
    const std::string s = slurp(k.dir / "status");
    if (!s.empty()) k.status = std::atoi(s.c_str());
    run.ranks.push_back(k);
  }
  return run;
}

std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> names;
  if (fs::exists(dir))
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

Sample small(int nx, int ny) {
  Sample s;
  s.nx = nx;
  s.ny = ny;
  return s;
}

Sample frictionless(int nx, int ny) {
  Sample s = small(nx, ny);
  for (Layer& l : s.layers) {
    l.eta = 0.0;
    l.coef_b13 = 0.0;
  }
  return s;
}

Sample ice_without_room() {
  Sample s = small(4, 3);
  s.key_model = 0;
  s.layers[0].phi_layer_m = s.layers[0].phi_a_m;
  return s;
}

}  // namespace

TEST(MpiProcesses, OnlyRankZeroWritesAndEveryRankEndsWithItsStatus) {
  std::string refused = data_file(small(4, 3));
  refused.replace(refused.find("\n4\n3\n"), 5, "\n0\n3\n");  // nx = 0: refused when read
  struct Case {
    const char* what;
    const char* program;
    std::string data;
    int np;
    int status;
    const char* rank0_error;  // on rank 0's error stream
    bool results;             // rank 0 wrote the result files
  };
  const Case cases[] = {
      {"normal end", "comptest", data_file(small(6, 5)), 2, 7, "STOP 7", true},
      {"normal end with running time", "comptest_mass", data_file(small(5, 4)), 3, 40, "STOP 40", true},
      {"normal end of the shear test", "sheartest", data_file(small(4, 6)), 2, 7, "STOP 7", true},
      {"refused data file, before any solver call", "comptest", refused, 2, 2, "nx", false},
      {"stop while reading the layers", "comptest_mass", data_file(ice_without_room()), 3, 11, "STOP 11", false},
      {"singular system: stop after the factorization", "comptest", data_file(frictionless(3, 3)), 2, 99,
       "STOP 99", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", " + c.program + " on " + std::to_string(c.np) + " processes");
    const MpiRun run = run_on(c.np, c.program, c.data);
    EXPECT_EQ(run.status, c.status) << run.mpirun_errors;
    ASSERT_EQ(run.ranks.size(), static_cast<std::size_t>(c.np));
    // (mpirun itself reports that the processes ended with a non-zero status)
    EXPECT_EQ(run.mpirun_errors.find("MPI_ABORT"), std::string::npos) << run.mpirun_errors;
    for (const Rank& k : run.ranks) EXPECT_EQ(k.status, c.status) << k.dir;

    const Rank& root = run.ranks[0];
    EXPECT_NE(slurp(root.dir / "errors.txt").find(c.rank0_error), std::string::npos)
        << slurp(root.dir / "errors.txt");
    for (std::size_t r = 1; r < run.ranks.size(); ++r) {
      const Rank& k = run.ranks[r];
      EXPECT_EQ(files_in(k.dir), (std::set<std::string>{"errors.txt", "status", "trace.txt"})) << k.dir;
      EXPECT_EQ(slurp(k.dir / "trace.txt"), "") << k.dir;
      EXPECT_EQ(slurp(k.dir / "errors.txt"), "") << k.dir;
    }
    if (c.results) {
      // the trace of the whole run and the result files (besides the three of the wrapper)
      EXPECT_NE(slurp(root.dir / "trace.txt").find(" number of unknowns nodos ="), std::string::npos);
      EXPECT_GT(files_in(root.dir).size(), 3u + 4u) << root.dir;
    }
    if (!HasFailure()) fs::remove_all(root.dir.parent_path());
  }
}

// ---------------------------------------------------------------------------
// Same answers on 1 and 3 processes

namespace {

struct Example {
  const char* data;  // under examples/
  const char* frac;  // porosity field beside it, or ""
};
const Example kExamples[] = {
    {"permafrost_layered.dat", ""},
    {"shaley_sand_layered.dat", ""},
    {"fractal/shaley_sand_fractal.dat", "fractal/porosity.frac"},
};
const char* const kPrograms[] = {"comptest", "comptest_mass", "sheartest"};

}  // namespace

TEST(MpiProcesses, ShippedExamplesGiveTheSameAnswersOnOneAndThreeProcesses) {
  const fs::path examples = fs::path(ROCKFEM_SOURCE_DIR) / "examples";
  for (const Example& ex : kExamples) {
    const std::string data = slurp(examples / ex.data);
    const std::string frac = *ex.frac != '\0' ? slurp(examples / ex.frac) : "";
    for (const char* program : kPrograms) {
      SCOPED_TRACE(std::string(program) + " on " + ex.data);
      const MpiRun one = run_on(1, program, data, frac);
      ASSERT_EQ(one.ranks.size(), 1u);
      const fs::path ref = one.ranks[0].dir;
      const std::set<std::string> written = files_in(ref);
      for (int np : {3}) {
        SCOPED_TRACE(std::to_string(np) + " processes");
        const MpiRun many = run_on(np, program, data, frac);
        EXPECT_EQ(many.status, one.status);
        const fs::path dir = many.ranks[0].dir;
        EXPECT_EQ(files_in(dir), written);
        for (const std::string& name : written) {
          if (name == "status") continue;
          EXPECT_EQ(output_difference(name, slurp(ref / name), slurp(dir / name), kBetweenSolves), "");
        }
        if (!HasFailure()) fs::remove_all(dir.parent_path());
      }
      if (!HasFailure()) fs::remove_all(ref.parent_path());
    }
  }
}

// The comparison must see what it is there for.
TEST(MpiProcesses, ComparisonCatchesChangedValuesAndText) {
  const std::string base = " from deltavol1 Re(p33) FE mstar      =    30091238766.650261\n    0.10000           3808.6\n";
  struct Case {
    std::string other;
    bool same;
  };
  const Case cases[] = {
      {base, true},
      {" from deltavol1 Re(p33) FE mstar      =    30091238766.650291\n    0.10000           3808.6\n", true},
      {" from deltavol1 Re(p33) FE mstar      =    30091238766.650261\n    0.10000           3808.7\n", true},
      {" from deltavol1 Re(p33) FE mstar      =    30091241766.650261\n    0.10000           3808.6\n", false},
      {" from deltavol1 Re(p33) FE mstar      =   -30091238766.650261\n    0.10000           3808.6\n", false},
      {" from deltavol3 Re(p33) FE mstar      =    30091238766.650261\n    0.10000           3808.6\n", false},
      {" from deltavol1 Re(p33) FE mstar      =    30091238766.650261\n    0.10000           3808.8\n", false},
      {" from deltavol1 Re(p33) FE mstar      =    30091238766.650261\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(output_difference("f", base, c.other, kBetweenSolves).empty(), c.same) << c.other;
}
