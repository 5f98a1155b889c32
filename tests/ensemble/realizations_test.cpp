// The programs' --realizations N end to end: each realization is the run of
// the field fractal_porosity writes with its seed, byte for byte; the
// ensemble table holds the statistics of the realizations' own tables; the
// refusals, and a realization that fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/run_helpers.hpp"

using namespace testing_support;

namespace {

// A small fractal sample of the shaley-sand model, one layer record.
std::string fractal_data(int nx = 6, int ny = 5) {
  Sample s;
  s.nx = nx;
  s.ny = ny;
  s.model = 1;
  s.layers = {Layer{}};
  s.layers[0].nl = ny;
  return data_file(s);
}

const std::string kField = "--std 0.03 --corr 0.02 --hurst 0.5";

std::string read_file(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// fractal_porosity's field for the data file in `dir` with `seed`, written to `out`.
int generate(const fs::path& dir, const std::string& seed, const std::string& out) {
  const std::string cmd = "cd '" + dir.string() + "' && '" + ROCKFEM_BIN_DIR + "/fractal_porosity' --from data.dat " +
                          kField + " --seed " + seed + " -o '" + out + "' 2>/dev/null";
  const int raw = std::system(cmd.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The files of a folder (not its subfolders), by name.
std::vector<std::string> files_of(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// N = 1: the realization's folder holds the files of the single run on the
// field fractal_porosity writes with that seed, byte for byte (the data file
// read from standard input by both), and the table its values with no spread.
TEST(Realizations, OneRealizationIsTheSingleRunOfItsField) {
  for (const std::string program : {"comptest", "stiffness"}) {
    SCOPED_TRACE(program);
    const RunResult ens = run_program(program, fractal_data(), "",
                                      {.args = "--sweep --points 3 -o ens --realizations 1 --seed 5 " + kField});
    ASSERT_EQ(ens.status, 7) << ens.errors;
    const fs::path single = ens.dir / "single";
    fs::create_directories(single);
    ASSERT_EQ(generate(ens.dir, "5", "single/porosity.frac"), 0);
    const std::string cmd = "cd '" + ens.dir.string() + "' && '" + ROCKFEM_BIN_DIR + "/" + program +
                            "' --sweep --points 3 -o single < data.dat > single/trace.txt 2>/dev/null";
    const int raw = std::system(cmd.c_str());
    ASSERT_EQ(WEXITSTATUS(raw), 7);

    const fs::path r1 = ens.dir / "ens" / "realization_001";
    std::vector<std::string> expected = files_of(single);
    std::vector<std::string> got = files_of(r1);
    got.erase(std::find(got.begin(), got.end(), "errors.txt"));  // its error stream (progress lines with times)
    EXPECT_EQ(got, expected);
    for (const std::string& name : expected) {
      if (name == ".rockfem.lock") continue;
      EXPECT_EQ(read_file(r1 / name), read_file(single / name)) << name << " differs from the single run's";
    }
    // the data file's name, as the single run reading it from standard input gives it
    const std::string table = program == "comptest" ? "sweep_p33.dat" : "stiffness.dat";
    if (program == "comptest") {
      EXPECT_EQ(lines_of(read_file(r1 / table))[0], "# comptest, data file: data.dat");
    }

    // one realization: mean = min = max = its value, std 0
    const std::string ensemble_table = program == "comptest" ? "ensemble_p33.dat" : "ensemble_stiffness.dat";
    const std::string ensemble_text = read_file(ens.dir / "ens" / ensemble_table);
    const auto stats = table_rows(ensemble_text);
    if (program == "stiffness") {
      // the columns as the header names them: every Cij, the velocities of
      // the waves from angles.dat (C33: qP at 0 degrees, column 13 of 45)
      std::string header;
      for (const std::string& l : lines_of(ensemble_text))
        if (l[0] == '#') header = l;
      std::string expected = "# frec(Hz)";
      for (const char* q : {"Re_C11(Pa)", "vel_C11(m/s)", "1000/Q_C11", "Re_C13(Pa)", "1000/Q_C13", "Re_C33(Pa)",
                            "vel_C33(m/s)", "1000/Q_C33", "Re_C55(Pa)", "vel_C55(m/s)", "1000/Q_C55"})
        for (const char* s : {"mean_", "std_", "min_", "max_"}) expected += std::string(" ") + s + q;
      EXPECT_EQ(header, expected);
      const auto angles = table_rows(read_file(r1 / "angles.dat"));
      ASSERT_EQ(angles.size(), 3u * 19u);
      for (std::size_t f = 0; f < 3; ++f) {
        ASSERT_EQ(stats[f].size(), 45u);
        EXPECT_EQ(stats[f][25], angles[19 * f][2]) << "qP at 0 degrees";
        EXPECT_EQ(stats[f][5], angles[19 * f + 18][2]) << "qP at 90 degrees";
      }
    }
    const auto rows = table_rows(read_file(r1 / table));
    ASSERT_EQ(stats.size(), 3u);
    for (std::size_t f = 0; f < 3; ++f) {
      EXPECT_EQ(stats[f][0], rows[f][0]);
      const double re = rows[f][2];  // Re of p33 (deltavol1) / Re C11
      EXPECT_EQ(stats[f][1], re);
      EXPECT_EQ(stats[f][2], 0.0);
      EXPECT_EQ(stats[f][3], re);
      EXPECT_EQ(stats[f][4], re);
    }
  }
}

// N = 3: realization i has the field of seed S + i - 1, and the ensemble
// table holds, per frequency, the mean, sample standard deviation, minimum
// and maximum of the realizations' own results (recomputed here from their
// tables), for the shear test's modulus, velocity and 1000/Q.
TEST(Realizations, SeedsFollowOneAnotherAndTheTableHoldsTheirStatistics) {
  const RunResult r = run_program("sheartest", fractal_data(), "",
                                  {.args = "data.dat --sweep --points 4 -o out --realizations 3 --seed 41 " + kField});
  ASSERT_EQ(r.status, 7) << r.errors;
  std::vector<std::vector<std::vector<double>>> tables;
  for (int i = 1; i <= 3; ++i) {
    const fs::path folder = r.dir / "out" / ("realization_00" + std::to_string(i));
    ASSERT_EQ(generate(r.dir, std::to_string(40 + i), "field.frac"), 0);
    EXPECT_EQ(read_file(folder / "porosity.frac"), read_file(r.dir / "field.frac")) << "realization " << i;
    tables.push_back(table_rows(read_file(folder / "sweep_p55.dat")));
    ASSERT_EQ(tables.back().size(), 4u);
  }
  EXPECT_NE(tables[0][0][2], tables[1][0][2]) << "three fields, three moduli";
  const std::string text = read_file(r.dir / "out" / "ensemble_p55.dat");
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "# sheartest, data file: data.dat");
  const auto stats = table_rows(text);
  ASSERT_EQ(stats.size(), 4u);
  const int source[] = {2, 4, 5};  // Re_mu, vel, 1000/Q of sweep_p55.dat
  for (std::size_t f = 0; f < 4; ++f) {
    ASSERT_EQ(stats[f].size(), 13u);
    EXPECT_EQ(stats[f][0], tables[0][f][0]);
    for (int q = 0; q < 3; ++q) {
      double v[3], mean = 0.0, squares = 0.0;
      for (int i = 0; i < 3; ++i) mean += (v[i] = tables[i][f][source[q]]) / 3.0;
      for (double x : v) squares += (x - mean) * (x - mean);
      const double* s = &stats[f][1 + 4 * q];
      EXPECT_NEAR(s[0], mean, 1e-13 * std::abs(mean)) << "frequency " << f << ", quantity " << q;
      EXPECT_NEAR(s[1], std::sqrt(squares / 2.0), 1e-9 * std::abs(mean));
      EXPECT_EQ(s[2], std::min({v[0], v[1], v[2]}));
      EXPECT_EQ(s[3], std::max({v[0], v[1], v[2]}));
    }
  }
  EXPECT_NE(r.trace.find("realization_003 (seed 43): normal end (status 7)"), std::string::npos) << r.trace;
}

// Refused before anything runs, with status 2 and a message naming what.
TEST(Realizations, Refusals) {
  Sample layered;
  layered.model = 0;
  struct Case {
    std::string data, args, message;
  };
  const std::string fractal = fractal_data();
  const Case cases[] = {
      {data_file(layered), "--realizations 2 " + kField, "standard input: model = 0 (the layered sample)"},
      {fractal, "--realizations 0 " + kField, "option --realizations: \"0\" is not a number from 1 to 9999"},
      {fractal, "--realizations -3 " + kField, "--realizations"},
      {fractal, "--realizations two " + kField, "option --realizations: \"two\" is not a number"},
      {fractal, kField, "option --std needs --realizations"},
      {fractal, "--seed 3", "option --seed needs --realizations"},
      {fractal, "--realizations 2 --corr 0.02 --hurst 0.5", "missing --std"},
      {fractal, "--realizations 2 --std 0.03 --hurst 0.5", "missing --corr or --corr-x"},
      {fractal, "--realizations 2 --std -0.1 --corr 0.02 --hurst 0.5",
       "--std = -0.1: a standard deviation cannot be negative"},
      {fractal, "--realizations 2 --std 0.03 --corr 0.02 --hurst 0", "--hurst = 0: the Hurst exponent lies in (0, 1]"},
      {fractal, "--realizations 2 " + kField + " --min 0.3 --max 0.2", "--min = 0.3: the lower bound must be below"},
      {fractal, "--realizations 2 " + kField + " --min 0.3",
       "the mean taken from phi_layer_m of layer 1, 0.25, lies outside [0.3, 1]"},
      {fractal, "--realizations 2 " + kField + " --seed 18446744073709551615",
       "the seeds of the realizations would pass 2^64 - 1"},
      {fractal, "--realizations 2 " + kField + " --corr-x nan", "--corr-x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    for (const std::string program : {"comptest", "stiffness"}) {
      const RunResult r = run_program(program, c.data, "", {.args = "-o out " + c.args});
      EXPECT_EQ(r.status, 2) << program << ": " << r.errors;
      EXPECT_NE(r.errors.find(c.message), std::string::npos) << program << ": " << r.errors;
      EXPECT_FALSE(fs::exists(r.dir / "out" / "realization_001")) << "nothing is run";
    }
  }
}

// A realization that fails (another run holds its folder) is named with its
// reason; the others run, and their statistics stay in the .part table, which
// says which one is missing; the ensemble ends with the failed run's status.
TEST(Realizations, AFailedRealizationIsNamedAndTheTableStaysIncomplete) {
  const RunResult r =
      run_program("comptest", fractal_data(), "",
                  {.args = "data.dat -o out --realizations 3 " + kField, .prepare = [](const fs::path& dir) {
                     fs::create_directories(dir / "out" / "realization_002");
                     // held by a process of the test's own for the length of the run
                     const std::string lock = (dir / "out" / "realization_002" / ".rockfem.lock").string();
                     std::system(("(flock -x '" + lock + "' sleep 10 >/dev/null 2>&1 &) ; sleep 0.3").c_str());
                   }});
  EXPECT_EQ(r.status, 5) << r.errors;
  EXPECT_NE(r.errors.find("realization_002 (seed 2) failed: status 5: another run is using the folder"),
            std::string::npos)
      << r.errors;
  EXPECT_NE(r.errors.find("1 of 3 realizations failed"), std::string::npos) << r.errors;
  EXPECT_FALSE(fs::exists(r.dir / "out" / "ensemble_p33.dat"));
  const std::string part = read_file(r.dir / "out" / "ensemble_p33.dat.part");
  EXPECT_NE(part.find("# statistics over 2 of 3 realization(s)"), std::string::npos) << part;
  EXPECT_NE(part.find("# not in the statistics (failed): realization_002"), std::string::npos) << part;
  const auto stats = table_rows(part);
  ASSERT_EQ(stats.size(), 1u);
  const double re1 = table_rows(read_file(r.dir / "out/realization_001/sweep_p33.dat"))[0][2];
  const double re3 = table_rows(read_file(r.dir / "out/realization_003/sweep_p33.dat"))[0][2];
  EXPECT_EQ(stats[0][3], std::min(re1, re3));
  EXPECT_EQ(stats[0][4], std::max(re1, re3));
}
