// The command line of the programs: the data file as an argument or on
// standard input ("-"), -o DIR, --quiet, refusals of a repeated option, and
// every option together with --sweep. A run that succeeds must write the
// same trace and files as the plain run `program < data.dat` (the results
// table names the same data file: the argument as given, or the file
// standard input is redirected from).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "helpers/output_compare.hpp"
#include "helpers/run_helpers.hpp"

using namespace testing_support;

namespace {

Sample small_sweep() {
  Sample s;
  s.nx = 4;
  s.ny = 4;
  s.nfrec = 3;
  s.frec_min = 100.0;
  s.frec_max = 1.0e4;
  return s;
}

// The files of a run (its trace included) compared with those of the
// reference run; `where` is the folder of the run's result files.
void expect_same_outputs(const RunResult& reference, const RunResult& r, const fs::path& where, bool quiet) {
  for (const auto& entry : fs::directory_iterator(reference.dir)) {
    const std::string name = entry.path().filename().string();
    if (name == "data.dat" || name == "errors.txt") continue;
    if (name == "trace.txt") {
      if (quiet) {
        EXPECT_EQ(r.trace, "") << "--quiet wrote a trace";
      } else {
        EXPECT_EQ(output_difference(name, reference.trace, r.trace, kBetweenSolves), "");
      }
      continue;
    }
    ASSERT_TRUE(fs::exists(where / name)) << name << " not written in " << where;
    std::ifstream f(where / name);
    std::stringstream got;
    got << f.rdbuf();
    EXPECT_EQ(output_difference(name, reference.file(name), got.str(), kBetweenSolves), "");
  }
}

struct Case {
  const char* what;
  std::string args;
  std::string stdin_from;  // relative to the run's folder
  std::string out_dir;     // where the result files must be ("" : the run's folder)
  bool sweep;
  bool quiet;
};

}  // namespace

TEST(ProgramCommandLine, DataFileArgumentOutputFolderQuietAndEachWithSweep) {
  const Sample s = small_sweep();
  const std::string data = data_file(s);
  const RunResult plain = run_program("comptest", data);
  const RunResult sweep = run_program("comptest", data, "", {.args = "--sweep"});
  ASSERT_EQ(plain.status, 7) << plain.errors;
  ASSERT_EQ(sweep.status, 7) << sweep.errors;
  const Case cases[] = {
      {"file argument", "data.dat", "/dev/null", "", false, false},
      {"- for standard input", "-", "data.dat", "", false, false},
      {"-o to a new folder (parents made)", "-o out/deeper data.dat", "/dev/null", "out/deeper", false, false},
      {"file argument before -o", "data.dat -o out", "/dev/null", "out", false, false},
      {"--quiet", "--quiet", "data.dat", "", false, true},
      {"--sweep with a file argument", "--sweep data.dat", "/dev/null", "", true, false},
      {"--sweep with -", "- --sweep", "data.dat", "", true, false},
      {"--sweep with -o", "--sweep -o out", "data.dat", "out", true, false},
      {"--sweep with --quiet", "--quiet --sweep", "data.dat", "", true, true},
      {"--sweep with --in-flight", "--sweep --in-flight 2", "data.dat", "", true, false},
      {"--sweep with --mixed-precision", "--sweep --mixed-precision", "data.dat", "", true, false},
      {"everything at once", "--sweep --quiet -o out --in-flight=1 data.dat", "/dev/null", "out", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = run_program("comptest", data, "", {.args = c.args, .stdin_from = c.stdin_from});
    ASSERT_EQ(r.status, 7) << r.errors;
    const fs::path where = r.dir / c.out_dir;
    expect_same_outputs(c.sweep ? sweep : plain, r, where, c.quiet);
    if (!c.out_dir.empty()) {
      EXPECT_FALSE(r.has("vp_eq.phi")) << "result files written beside the data file, not in " << c.out_dir;
      EXPECT_FALSE(r.has("sweep_p33.dat"));
    }
    EXPECT_NE(r.errors.find("STOP 7"), std::string::npos) << "the end is still reported: " << r.errors;
  }
}

TEST(ProgramCommandLine, RefusalsNameTheArgument) {
  const std::string data = data_file(small_sweep());
  struct Refusal {
    std::string args;
    int status;
    std::string message;
  };
  const auto blocker = [](const fs::path& dir) { std::ofstream(dir / "blocker") << "a file, not a folder\n"; };
  const Refusal cases[] = {
      {"--sweep --sweep", 2, "comptest: option --sweep given twice"},
      {"--quiet --quiet", 2, "option --quiet given twice"},
      {"-o a -o b", 2, "option -o given twice"},
      {"--in-flight 1 --in-flight=2", 2, "option --in-flight given twice"},
      {"--mixed-precision --mixed-precision", 2, "option --mixed-precision given twice"},
      {"data.dat data.dat", 2, "more than one data file given: \"data.dat\" and \"data.dat\""},
      {"--sweep=yes", 2, "option --sweep takes no value"},
      {"-o", 2, "option -o needs a value (DIR)"},
      {"nosuch.dat", 2, "comptest: nosuch.dat: cannot open for reading (No such file or directory)"},
      {".", 2, "comptest: .: is a directory"},
      {"-o blocker/sub", 5, "comptest: blocker/sub: the output directory cannot be created"},
      {"-o blocker", 5, "comptest: blocker: the output directory cannot be created"},
      // just past the ends of the ranges (the ends themselves: below)
      {"--in-flight 0", 2, "option --in-flight: \"0\" is not a number from 1 to 16"},
      {"--sweep --in-flight 17", 2, "option --in-flight: \"17\" is not a number from 1 to 16"},
      {"--converge 1", 2, "option --converge: \"1\" is not a tolerance between 0 and 1"},
      {"--converge 0", 2, "option --converge: \"0\" is not a tolerance between 0 and 1"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = run_program("comptest", data, "", {.args = c.args, .prepare = blocker});
    EXPECT_EQ(r.status, c.status) << r.errors;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    EXPECT_EQ(r.trace, "");
    EXPECT_FALSE(r.has("vp_eq.phi"));
    EXPECT_FALSE(r.has("blocker/sub"));
  }
}

// With -o the fractal sample's porosity.frac is the one of the output folder,
// and the data file argument is taken from where the program started.
TEST(ProgramCommandLine, OutputFolderHoldsThePorosityFile) {
  Sample s = small_sweep();
  s.model = 1;
  std::string field;
  for (int i = 0; i < s.nx * s.ny; ++i) field += (i % 3 == 0 ? "0.30\n" : "0.20\n");
  const RunResult here = run_program("sheartest", data_file(s), field);
  ASSERT_EQ(here.status, 7) << here.errors;
  const auto field_in_out = [&](const fs::path& dir) {
    fs::create_directories(dir / "out");
    std::ofstream(dir / "out" / "porosity.frac") << field;
    fs::remove(dir / "porosity.frac");
  };
  const RunResult r =
      run_program("sheartest", data_file(s), field, {.args = "-o out data.dat", .prepare = field_in_out, .stdin_from = "/dev/null"});
  ASSERT_EQ(r.status, 7) << r.errors;
  expect_same_outputs(here, r, r.dir / "out", false);
  // without the file in the output folder the run is refused, naming it
  const RunResult missing = run_program("sheartest", data_file(s), field, {.args = "-o elsewhere data.dat", .stdin_from = "/dev/null"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.errors.find("porosity.frac: cannot open for reading"), std::string::npos) << missing.errors;
  // ... the folder it looked in, and the file beside the data file
  EXPECT_NE(missing.errors.find("(looked for in " + (missing.dir / "elsewhere").string() +
                                ", the folder of the run: the output folder of -o"),
            std::string::npos)
      << missing.errors;
  EXPECT_NE(missing.errors.find("one lies beside the data file: " + (missing.dir / "porosity.frac").string()),
            std::string::npos)
      << missing.errors;
}

// The stiffness program takes the same command line: its files in -o DIR,
// the data file from the argument, nothing on standard output with --quiet.
TEST(ProgramCommandLine, StiffnessTakesTheSameCommandLine) {
  const std::string data = data_file(small_sweep());
  const RunResult plain = run_program("stiffness", data);
  ASSERT_EQ(plain.status, 7) << plain.errors;
  const RunResult r =
      run_program("stiffness", data, "", {.args = "--quiet -o out data.dat", .stdin_from = "/dev/null"});
  ASSERT_EQ(r.status, 7) << r.errors;
  EXPECT_EQ(r.trace, "");
  for (const char* f : {"stiffness.dat", "angles.dat"}) {
    EXPECT_FALSE(r.has(f)) << f;
    std::ifstream in(r.dir / "out" / f);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(output_difference(f, plain.file(f), got.str(), kBetweenSolves), "") << f;
  }
  const RunResult twice = run_program("stiffness", data, "", {.args = "-o a -o b"});
  EXPECT_EQ(twice.status, 2);
  EXPECT_NE(twice.errors.find("option -o given twice"), std::string::npos) << twice.errors;
}

// The ends of the ranges are taken: 16 frequencies in flight (as many as the
// sweep has, here 3), a tolerance just below 1.
TEST(ProgramCommandLine, EndsOfTheRangesAreAccepted) {
  const std::string data = data_file(small_sweep());
  for (const char* args : {"--sweep --in-flight 16", "--in-flight 1", "--converge 0.999", "--converge 1e-300 --max-refine 1"}) {
    SCOPED_TRACE(args);
    const RunResult r = run_program("comptest", data, "", {.args = args});
    EXPECT_EQ(r.status, 7) << r.errors;
    EXPECT_TRUE(r.has("vp_eq.phi"));
  }
}
