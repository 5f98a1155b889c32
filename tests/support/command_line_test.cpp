// The one options layer of every program: what a table of options accepts and
// refuses, and the usage it writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command_line.hpp"
#include "support/stop.hpp"

namespace {

struct Parsed {
  std::string file, out, n;
  bool verbose = false;
};

support::CommandLine table(Parsed& p) {
  support::CommandLine cl;
  cl.argument("data file", [&p](const std::string& v) { p.file = v; });
  cl.option({{"-o", "--output"}, "DIR", "where the files go", "", [&p](const std::string& v) { p.out = v; }});
  cl.option({{"--verbose"}, "", "say more", "", [&p](const std::string&) { p.verbose = true; }});
  cl.option({{"--n"}, "N", "a count\nof things", "required", [&p](const std::string& v) {
               if (v != "1" && v != "2") throw support::Failure(support::kStatusInput, "--n: not 1 or 2");
               p.n = v;
             }});
  return cl;
}

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> v;
  std::size_t b = 0;
  while (b < line.size()) {
    const std::size_t e = line.find(' ', b);
    v.push_back(line.substr(b, e == std::string::npos ? std::string::npos : e - b));
    if (e == std::string::npos) break;
    b = e + 1;
  }
  return v;
}

}  // namespace

TEST(CommandLine, AcceptsEachFormOnce) {
  struct Case {
    std::string line;
    std::string file, out, n;
    bool verbose;
  };
  const Case cases[] = {
      {"", "", "", "", false},
      {"a.dat", "a.dat", "", "", false},
      {"-", "-", "", "", false},
      {"-o d a.dat --verbose", "a.dat", "d", "", true},
      {"--output=d --n 2", "", "d", "2", false},
      {"--n=1 a.dat", "a.dat", "", "1", false},
      {"--output=", "", "", "", false},  // an empty value reaches the setter, which may refuse it
  };
  for (const Case& c : cases) {
    Parsed p;
    EXPECT_NO_THROW(table(p).parse(c.line.empty() ? std::vector<std::string>{} : split(c.line))) << c.line;
    EXPECT_EQ(p.file, c.file) << c.line;
    EXPECT_EQ(p.out, c.out) << c.line;
    EXPECT_EQ(p.n, c.n) << c.line;
    EXPECT_EQ(p.verbose, c.verbose) << c.line;
  }
}

TEST(CommandLine, RefusesWithStatusTwoNamingTheArgument) {
  struct Case {
    std::string line, message;
  };
  const Case cases[] = {
      {"--verbose --verbose", "option --verbose given twice"},
      {"-o a --output b", "option --output given twice"},  // one option under both its names
      {"--n 1 --n=1", "option --n given twice"},
      {"a.dat b.dat", "more than one data file given: \"a.dat\" and \"b.dat\""},
      {"--bogus", "unknown option \"--bogus\""},
      {"--bogus=3", "unknown option \"--bogus\""},
      {"-x", "unknown option \"-x\""},
      {"--verbose=yes", "option --verbose takes no value (found \"--verbose=yes\")"},
      {"--n", "option --n needs a value (N)"},
      {"-o", "option --output needs a value (DIR)"},
      {"--n 3", "--n: not 1 or 2"},
  };
  for (const Case& c : cases) {
    Parsed p;
    try {
      table(p).parse(split(c.line));
      ADD_FAILURE() << c.line << ": accepted";
    } catch (const support::Failure& f) {
      EXPECT_EQ(f.status, support::kStatusInput);
      EXPECT_EQ(std::string(f.what()), c.message) << c.line;
    }
  }
  // a program without a file argument refuses one
  support::CommandLine options_only;
  options_only.option({{"--verbose"}, "", "say more", "", [](const std::string&) {}});
  EXPECT_THROW(options_only.parse({"stray"}), support::Failure);
}

TEST(CommandLine, UsageListsEveryOptionWithItsValueHelpAndRequirement) {
  Parsed p;
  const std::string usage = table(p).usage();
  EXPECT_EQ(usage,
            "  -o, --output DIR        where the files go\n"
            "  --verbose               say more\n"
            "  --n N                   a count\n"
            "                          of things\n"
            "                          (required)\n");
}

// The arguments without some options, each with its value in whichever form
// it was given; the rest keep their order and form (a value that looks like
// an option or a file stays with its option).
TEST(CommandLine, ArgumentsWithoutNamedOptions) {
  struct Case {
    std::string line, kept;
  };
  const Case cases[] = {
      {"a.dat -o d --verbose --n 2", "a.dat --verbose --n 2"},
      {"--output=d a.dat --n=1", "a.dat --n=1"},
      {"--n 1 -o -x --verbose", "--n 1 --verbose"},   // -x is the value of -o
      {"-o a.dat --verbose b", "--verbose b"},        // a.dat is the value of -o, b the file
      {"--verbose", "--verbose"},
  };
  for (const Case& c : cases) {
    Parsed p;
    const std::vector<std::string> args = split(c.line);
    const std::vector<std::string> kept = table(p).without(args, {"--output"});
    EXPECT_EQ(kept, split(c.kept)) << c.line;
  }
  Parsed p;
  EXPECT_EQ(table(p).without(split("a.dat --verbose --n 2 -o d"), {"--verbose", "-o", "--n"}),
            std::vector<std::string>{"a.dat"});
}
