// Golden regression of the three programs on the shipped examples: every
// result file and the whole trace compared with the outputs kept under
// tests/golden (regenerate them with scripts/update_golden.sh only when a
// change of the results is intended).
//
// Text and integers must match exactly. A real may differ by the rounding of
// the sparse solver: 1e-9 of its own size, or of the largest value of its
// column (result files) or line (trace) for values that are small beside
// their neighbours, plus one unit of its last printed digit (a five-digit
// field may round the other way).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_helpers.hpp"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

struct Token {
  std::string text;
  bool is_real = false;  // a finite number with a decimal point or an exponent
  double value = 0.0;
  double last_digit = 0.0;  // the value of one unit in its last printed digit
};

Token make_token(const std::string& t) {
  Token tok{t};
  const char* begin = t.c_str();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  if (end == begin || *end != '\0' || !std::isfinite(v)) return tok;
  const std::size_t e = t.find_first_of("eEdD");
  const std::string mantissa = t.substr(0, e);
  const std::size_t dot = mantissa.find('.');
  if (dot == std::string::npos && e == std::string::npos) return tok;  // an integer: exact
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(mantissa.size() - dot - 1);
  const int exponent = e == std::string::npos ? 0 : std::atoi(t.c_str() + e + 1);
  tok.is_real = true;
  tok.value = v;
  tok.last_digit = std::pow(10.0, exponent - decimals);
  return tok;
}

// Items of a line: blanks, parentheses and commas separate them (complex
// values print as "(re,im)").
std::vector<Token> tokens_of(const std::string& line) {
  std::vector<Token> out;
  std::string cur;
  for (char c : line) {
    if (c == ' ' || c == '(' || c == ')' || c == ',' || c == '\t') {
      if (!cur.empty()) out.push_back(make_token(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(make_token(cur));
  return out;
}

std::vector<std::string> read_lines(const fs::path& p) {
  std::ifstream f(p);
  std::vector<std::string> out;
  for (std::string l; std::getline(f, l);) out.push_back(l);
  return out;
}

// Compares one produced file with its golden copy; returns the first
// difference found, or an empty string.
std::string compare_file(const fs::path& golden, const fs::path& produced, bool trace) {
  const std::vector<std::string> want = read_lines(golden);
  const std::vector<std::string> got = read_lines(produced);
  const std::string where = produced.filename().string();
  if (want.size() != got.size()) {
    return where + ": " + std::to_string(got.size()) + " lines, expected " + std::to_string(want.size());
  }
  // Largest magnitude per column (result files) for the absolute floor.
  std::vector<double> column_max;
  for (const std::string& l : want) {
    const std::vector<Token> t = tokens_of(l);
    if (column_max.size() < t.size()) column_max.resize(t.size(), 0.0);
    for (std::size_t i = 0; i < t.size(); ++i)
      if (t[i].is_real) column_max[i] = std::max(column_max[i], std::fabs(t[i].value));
  }
  for (std::size_t n = 0; n < want.size(); ++n) {
    // The processor time of the run is the one value that is not reproducible.
    if (trace && want[n].find("running time=") != std::string::npos) continue;
    const std::vector<Token> a = tokens_of(want[n]);
    const std::vector<Token> b = tokens_of(got[n]);
    const std::string at = where + ", line " + std::to_string(n + 1) + ": \"" + got[n] + "\", expected \"" +
                           want[n] + "\"";
    if (a.size() != b.size()) return at;
    double line_max = 0.0;
    for (const Token& t : a)
      if (t.is_real) line_max = std::max(line_max, std::fabs(t.value));
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!a[i].is_real || !b[i].is_real) {
        if (a[i].text != b[i].text) return at;
        continue;
      }
      const double scale = trace ? line_max : column_max[i];
      const double allowed =
          1e-9 * std::max({std::fabs(a[i].value), std::fabs(b[i].value), scale}) + a[i].last_digit;
      if (std::fabs(a[i].value - b[i].value) > allowed) return at;
    }
  }
  return "";
}

struct Example {
  const char* data;    // under examples/
  const char* golden;  // under tests/golden/
};

const Example kExamples[] = {
    {"permafrost_layered.dat", "permafrost_layered"},
    {"shaley_sand_layered.dat", "shaley_sand_layered"},
    {"fractal/shaley_sand_fractal.dat", "shaley_sand_fractal"},
};
const char* const kPrograms[] = {"comptest", "comptest_mass", "sheartest"};

std::string slurp(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace

TEST(Golden, ShippedExamplesReproduceEveryFileAndTheTrace) {
  const fs::path source(ROCKFEM_SOURCE_DIR);
  for (const Example& ex : kExamples) {
    const fs::path data = source / "examples" / ex.data;
    const fs::path frac = data.parent_path() / "porosity.frac";
    for (const char* program : kPrograms) {
      SCOPED_TRACE(std::string(program) + " on " + ex.data);
      const fs::path golden = source / "tests" / "golden" / ex.golden / program;
      ASSERT_TRUE(fs::exists(golden / "status")) << golden;
      const RunResult r = run_program(program, slurp(data), fs::exists(frac) ? slurp(frac) : "");
      EXPECT_EQ(std::to_string(r.status) + "\n", slurp(golden / "status")) << r.errors;

      std::set<std::string> expected_files;
      for (const auto& entry : fs::directory_iterator(golden)) {
        const std::string name = entry.path().filename().string();
        if (name == "status") continue;
        expected_files.insert(name);
        ASSERT_TRUE(r.has(name)) << name << " not written";
        const std::string diff = compare_file(entry.path(), r.dir / name, name == "trace.txt");
        EXPECT_EQ(diff, "");
      }
      // Nothing else is written beside the inputs and the captured streams.
      for (const auto& entry : fs::directory_iterator(r.dir)) {
        const std::string name = entry.path().filename().string();
        if (name == "data.dat" || name == "errors.txt" || name == "porosity.frac") continue;
        EXPECT_TRUE(expected_files.count(name)) << "unexpected file " << name;
      }
      fs::remove_all(r.dir);
    }
  }
}

// The comparison itself must catch what it is there for.
TEST(Golden, ComparisonCatchesChangedValuesAndText) {
  const fs::path dir = fs::temp_directory_path() / ("rockfem_golden_cmp_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto write = [&](const char* name, const std::string& text) { std::ofstream(dir / name) << text; };
  struct Case {
    const char* produced;
    bool equal;
  };
  const std::string golden = " vp2 =    4038.0628363474857       m/s atp2 =    1.7823256281303282E-004\n"
                             " nodos =         2604\n    0.10000           3808.6\n";
  write("golden", golden);
  const Case cases[] = {
      {" vp2 =    4038.0628363474857       m/s atp2 =    1.7823256281303282E-004\n nodos =         2604\n"
       "    0.10000           3808.6\n",
       true},
      // solver rounding in the 13th digit
      {" vp2 =    4038.0628363475857       m/s atp2 =    1.7823256281303282E-004\n nodos =         2604\n"
       "    0.10000           3808.6\n",
       true},
      // a five-digit field rounding the other way
      {" vp2 =    4038.0628363474857       m/s atp2 =    1.7823256281303282E-004\n nodos =         2604\n"
       "    0.10000           3808.7\n",
       true},
      {" vp2 =   -4038.0628363474857       m/s atp2 =    1.7823256281303282E-004\n nodos =         2604\n"
       "    0.10000           3808.6\n",
       false},
      {" vp2 =    4038.0628363474857       m/s atp2 =    1.7823256281303282E-005\n nodos =         2604\n"
       "    0.10000           3808.6\n",
       false},
      {" vp2 =    4038.0628363474857       m/s atp2 =    1.7823256281303282E-004\n nodos =         2605\n"
       "    0.10000           3808.6\n",
       false},
      {" vp3 =    4038.0628363474857       m/s atp2 =    1.7823256281303282E-004\n nodos =         2604\n"
       "    0.10000           3808.6\n",
       false},
      {" vp2 =    4038.0628363474857       m/s atp2 =    1.7823256281303282E-004\n nodos =         2604\n"
       "    0.10000           3809.6\n",
       false},
      {" vp2 =    4038.0628363474857       m/s atp2 =    1.7823256281303282E-004\n nodos =         2604\n", false},
  };
  for (const Case& c : cases) {
    write("produced", c.produced);
    EXPECT_EQ(compare_file(dir / "golden", dir / "produced", true).empty(), c.equal) << c.produced;
  }
  fs::remove_all(dir);
}
