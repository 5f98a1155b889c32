// Messages that tell the user what was read and what went wrong, in plain
// words on the error stream, the trace staying as it is: a real written
// without a decimal point (read with implied decimals), a singular system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/run_helpers.hpp"

using namespace testing_support;

namespace {

// The data file of `s` with line `number` (1-based) replaced by `text`.
std::string with_line(const Sample& s, int number, const std::string& text) {
  std::vector<std::string> lines = lines_of(data_file(s));
  lines.at(static_cast<std::size_t>(number - 1)) = text;
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

constexpr int kRo1Line = 14;  // 9 run lines, nl(1), akf(1), ro2(1), eta(1), then ro1(1)

}  // namespace

TEST(Messages, ImpliedDecimalsAreWarnedOnceNamingLineTextValueAndTheRemedy) {
  Sample s;
  struct Case {
    std::string ro1;
    bool warned;
  };
  const Case cases[] = {{"2650", true},     {"2650.0", false}, {"2.65e3", false}, {"2650.", false},
                        {"  26 50  ", true}, {"+2650", true},   {"0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("ro1(1) written \"" + c.ro1 + "\"");
    if (c.ro1 == "0") continue;  // a zero density is refused: nothing to warn of
    const RunResult r = run_program("comptest", with_line(s, kRo1Line, c.ro1));
    ASSERT_EQ(r.status, 7) << r.errors;
    const std::string warning = "comptest: warning: standard input, line 14: ro1(1) is written \"";
    const std::size_t at = r.errors.find(warning);
    EXPECT_EQ(at != std::string::npos, c.warned) << r.errors;
    if (!c.warned) continue;
    EXPECT_EQ(r.errors.find(warning, at + 1), std::string::npos) << "warned twice";
    const std::string digits = c.ro1[0] == '+' ? "+2650" : (c.ro1.find(' ') != std::string::npos ? "2650" : c.ro1);
    EXPECT_NE(r.errors.find("\"" + digits + "\" without a decimal point or exponent: it is read with 10 implied "
                            "decimals as 2.65e-07; write " + digits + ".0 for " + digits),
              std::string::npos)
        << r.errors;
    // read as written: the trace echoes 2.65e-7 kg/m^3
    EXPECT_NE(r.trace.find("ro1(kgr/m^3)                  =    2.6500000000000000E-007"), std::string::npos);
  }
}

TEST(Messages, SingularSystemIsExplained) {
  Sample s;
  s.key_model = 0;  // permafrost model
  for (Layer& l : s.layers) {
    l.s3 = 0.0;
    l.eta = 0.0;
  }
  const RunResult r = run_program("comptest", data_file(s));
  ASSERT_EQ(r.status, 99) << r.errors;
  // the trace as it was: the FLAG line, and not a word more
  EXPECT_NE(r.trace.find(" FLAG="), std::string::npos);
  EXPECT_EQ(r.trace.find("singular"), std::string::npos);
  for (const char* what : {"comptest: the sparse solver could not factorize the system (FLAG = ", "singular",
                           "eta > 0: without viscous coupling", "Here eta(1) = 0."})
    EXPECT_NE(r.errors.find(what), std::string::npos) << what << "\n" << r.errors;
  EXPECT_EQ(r.errors.find("Here coef_b13(1) = 0."), std::string::npos);
}
