// Readers of the line-oriented input files: free format and fixed fields.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "support/fortran_read.hpp"

namespace {

using support::Failure;
using support::LineSource;

// The message of the Failure thrown by f (empty when nothing is thrown).
template <class F>
std::string failure_message(F f) {
  // f is called once; any exception other than Failure passes through and fails the test by
  // itself.
  try {
    f();
  } catch (const Failure& e) {
    // Each reading failure must carry the input status, so a wrong status is reported even though
    // the message is still returned.
    EXPECT_EQ(e.status, support::kStatusInput);
    return e.what();
  }
  return {};
}

// An empty expected means the text must be refused; otherwise it holds the value the parser must
// give.
struct RealCase {
  const char* text;
  std::optional<double> expected;
};

// Expected values of the fixed real fields agree with what gfortran reads
// with the same descriptor, except that an exponent without a decimal point
// is read as written here.
TEST(RealField, G20_10) {
  // With width 20 and 10 decimals, a field without point or exponent is scaled by 10^-10: "25"
  // gives 25e-10 = 2.5e-9, and "                   7" puts the 7 in column 20, giving 7e-10.
  const RealCase cases[] = {
      {"25", 2.5e-9},                      // implied decimals
      {"5", 5e-10},
      {"-5", -5e-10},
      {"  2 5", 2.5e-9},                   // blanks inside the field are ignored
      {"2.25e9", 2.25e9},                  // a point: read as written
      {"1.0d3", 1000.0},
      {"1.0E+03", 1000.0},
      {"1.0+03", 1000.0},                  // a signed exponent without letter
      {"1.0-3", 1e-3},
      {"1e3", 1000.0},                     // an exponent: no implied decimals
      {"1.5D-3", 1.5e-3},
      {".5", 0.5},
      {"+2.", 2.0},
      {"", 0.0},                           // all blank
      {"                    ", 0.0},
      {"                    7", 0.0},      // column 21 is not part of the field
      {"                   7", 7e-10},     // column 20 is
      {"  3.5               garbage", 3.5},
      {"abc", std::nullopt},
      {"1.5.", std::nullopt},
      {"1e", std::nullopt},
      {"+", std::nullopt},
      {".", std::nullopt},
      {"e5", std::nullopt},
      {"1e99999", std::nullopt},           // overflows
      {"Infinity", std::nullopt},
  };
  for (const RealCase& c : cases) {
    const std::optional<double> v = support::parse_real_field(c.text, 20, 10);
    // ASSERT ends the test at the first case where acceptance disagrees, so *c.expected below is
    // only dereferenced when both sides hold a value.
    ASSERT_EQ(v.has_value(), c.expected.has_value()) << '"' << c.text << '"';
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *c.expected) << '"' << c.text << '"';
    }
  }
}

TEST(RealField, E12_4) {
  // Width 12 with 4 implied decimals: "1234" gives 1234e-4 = 0.1234, while "  0.1234E+01" has a
  // point and is read as written, 1.234.
  const RealCase cases[] = {
      {"25", 2.5e-3},
      {"  0.1234E+01", 1.234},
      {"1234", 0.1234},
      {"0.35        9", 0.35},  // column 13 on is ignored
      {"   ", 0.0},
  };
  for (const RealCase& c : cases) {
    const std::optional<double> v = support::parse_real_field(c.text, 12, 4);
    ASSERT_EQ(v.has_value(), c.expected.has_value()) << '"' << c.text << '"';
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *c.expected) << '"' << c.text << '"';
    }
  }
}

// Implied decimals must not lose the correct rounding: "1" with 1 implied
// decimal is the double nearest 0.1, not 1 * 0.1 computed in floating point.
TEST(RealField, ImpliedDecimalsAreCorrectlyRounded) {
  // Exact equality with the literal is used here instead of the EXPECT_DOUBLE_EQ tolerance
  // elsewhere, since only exact equality shows the rounding is correct.
  EXPECT_EQ(*support::parse_real_field("1", 5, 1), 0.1);
  EXPECT_EQ(*support::parse_real_field("3", 5, 1), 0.3);
  // "123" with 10 implied decimals is 123e-10 = 1.23e-8.
  EXPECT_EQ(*support::parse_real_field("123", 20, 10), 1.23e-8);
}

struct IntCase {
  const char* text;
  std::optional<long long> expected;
};

TEST(IntField, I5) {
  // Width 5: blanks anywhere in the field are dropped ("1 2" is 12, "- 12" is -12), columns past 5
  // are ignored ("123456" keeps 12345, "     9" is blank and reads 0), and a sign after a digit or
  // a point is refused.
  const IntCase cases[] = {
      {"    1", 1},     {"1    ", 1},    {"  1  ", 1},      {"1 2", 12},  {"- 12", -12}, {"+3", 3},
      {"", 0},          {"     ", 0},    {"     9", 0},     {"123456", 12345},           {"1", 1},
      {"  x  ", std::nullopt},           {"3.5", std::nullopt},          {"+", std::nullopt},
      {"1-2", std::nullopt},
  };
  for (const IntCase& c : cases) {
    const std::optional<long long> v = support::parse_int_field(c.text, 5);
    // Comparing the optionals checks presence and value together, so refused and accepted cases
    // share one assertion.
    EXPECT_EQ(v, c.expected) << '"' << c.text << '"';
  }
}

TEST(FreeFormat, Reals) {
  // Free format takes the first token after leading blanks or tabs and ends it at a blank or comma
  // ("2.5,7" is 2.5, "1,5e" is 1.0), but a letter joined to the number fails ("1.5x") and an empty
  // token before a comma is refused (",5").
  const RealCase cases[] = {
      {"1", 1.0},           {"1.", 1.0},          {".5", 0.5},          {"1e3", 1000.0},
      {"1d3", 1000.0},      {"1.5D-3", 1.5e-3},   {"+2", 2.0},          {"-3", -3.0},
      {"  2.5  rest", 2.5}, {"2.5,7", 2.5},       {"\t4.5", 4.5},       {"1.0-3", 1e-3},
      {"6.0E+06 Hz", 6e6},  {"abc", std::nullopt}, {",5", std::nullopt}, {"1.5x", std::nullopt},
      {"1,5e", 1.0},
  };
  for (const RealCase& c : cases) {
    const std::optional<double> v = support::parse_free_real(c.text);
    ASSERT_EQ(v.has_value(), c.expected.has_value()) << '"' << c.text << '"';
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *c.expected) << '"' << c.text << '"';
    }
  }
}

TEST(FreeFormat, Integers) {
  // Integers refuse a point or an exponent; "1O" ends in the letter O and is refused like any
  // other letter.
  const IntCase cases[] = {
      {"3", 3},   {"  -12 layers", -12}, {"+7,8", 7}, {"0", 0},
      {"3.5", std::nullopt}, {"3e0", std::nullopt}, {"abc", std::nullopt}, {"1O", std::nullopt},
  };
  for (const IntCase& c : cases) EXPECT_EQ(support::parse_free_int(c.text), c.expected) << '"' << c.text << '"';
}

TEST(LineSourceReading, SequenceOfReadsSkipsEmptyLinesForFreeFormat) {
  // Lines: 1 "1.5e3", 2 empty, 3 blanks, 4 "  40 cells" with CR, 5 "   12", 6 "25", 7 empty, 8 "
  // 1.0+03"; each read takes one line.
  std::istringstream in("1.5e3\n\n   \n  40 cells\r\n   12\n25\n\n  1.0+03\n");
  // The name given here is what name() returns and what failure messages quote.
  LineSource src(in, "standard input");
  EXPECT_DOUBLE_EQ(support::read_free_real(src, "frec_min"), 1500.0);
  EXPECT_EQ(src.line_number(), 1);
  EXPECT_EQ(support::read_free_int(src, "nx"), 40);  // two blank lines skipped, CR dropped
  EXPECT_EQ(src.line_number(), 4);
  EXPECT_EQ(support::read_int_field(src, 5, "key_model"), 12);
  EXPECT_DOUBLE_EQ(support::read_real_field(src, 20, 10, "phi"), 2.5e-9);
  // A fixed field does not skip an empty line: it reads 0.
  EXPECT_DOUBLE_EQ(support::read_real_field(src, 12, 4, "phi"), 0.0);
  EXPECT_DOUBLE_EQ(support::read_real_field(src, 12, 4, "phi"), 1000.0);
  EXPECT_EQ(src.line_number(), 8);
  EXPECT_EQ(src.name(), "standard input");
}

TEST(LineSourceReading, ErrorsNameFileLineExpectationAndText) {
  {
    std::istringstream in("1\n2\n3\n4\n5\n6\n  x  rest\n");
    LineSource src(in, "standard input");
    for (int i = 0; i < 6; ++i) support::read_free_int(src, "v");
    EXPECT_EQ(failure_message([&] { support::read_int_field(src, 5, "key_model"); }),
              "standard input, line 7: expected key_model (integer in columns 1-5), found \"  x  \"");
  }
  {
    std::istringstream in("\n3.5\n");
    LineSource src(in, "standard input");
    EXPECT_EQ(failure_message([&] { support::read_free_int(src, "nfrec"); }),
              "standard input, line 2: expected nfrec (free-format integer), found \"3.5\"");
  }
  {
    std::istringstream in("0.1\n0.2x\n");
    LineSource src(in, "porosity.frac");
    support::read_real_field(src, 12, 4, "porosity of cell (1,1)");
    EXPECT_EQ(failure_message([&] { support::read_real_field(src, 12, 4, "porosity of cell (2,1)"); }),
              "porosity.frac, line 2: expected porosity of cell (2,1) (real in columns 1-12), found \"0.2x\"");
  }
  {
    std::istringstream in("fast\n");
    LineSource src(in, "standard input");
    EXPECT_EQ(failure_message([&] { support::read_free_real(src, "frec_max"); }),
              "standard input, line 1: expected frec_max (free-format real), found \"fast\"");
  }
  {
    // Eleven digits: only that some failure is raised is checked here, not its wording.
    std::istringstream in("99999999999\n");
    LineSource src(in, "standard input");
    EXPECT_NE(failure_message([&] { support::read_free_int(src, "nx"); }), "");
  }
}

TEST(LineSourceReading, EndOfInputNamesTheMissingLine) {
  std::istringstream in("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n   \n");
  LineSource src(in, "standard input");
  for (int i = 0; i < 11; ++i) support::read_free_int(src, "v");
  // Line 12 is blank and skipped; line 13 is missing.
  EXPECT_EQ(failure_message([&] { support::read_free_int(src, "nl(2)"); }),
            "standard input, line 13: expected nl(2) (free-format integer), found end of file");
  std::istringstream empty("");
  LineSource src2(empty, "porosity.frac");
  EXPECT_EQ(failure_message([&] { support::read_real_field(src2, 12, 4, "porosity of cell (1,1)"); }),
            "porosity.frac, line 1: expected porosity of cell (1,1) (real in columns 1-12), found end of file");
}

TEST(LineSourceReading, LastLineWithoutNewlineIsRead) {
  // No line feed at all: the single character still forms a complete line.
  std::istringstream in("7");
  LineSource src(in, "standard input");
  EXPECT_EQ(support::read_free_int(src, "v"), 7);
  // Once the last line is taken, a further next_line throws Failure instead of returning an empty
  // line.
  EXPECT_THROW(src.next_line("more"), Failure);
}

}  // namespace
