// Readers of the line-oriented input files: free format and fixed fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>

#include "support/fortran_read.hpp"

namespace {

using support::Failure;
using support::LineSource;

// The message of the Failure thrown by f (empty when nothing is thrown).
template <class F>
std::string failure_message(F f) {
  try {
    f();
  } catch (const Failure& e) {
    EXPECT_EQ(e.status, support::kStatusInput);
    return e.what();
  }
  return {};
}

struct RealCase {
  const char* text;
  std::optional<double> expected;
};

// Expected values of the fixed real fields agree with what gfortran reads
// with the same descriptor, except that an exponent without a decimal point
// is read as written here.
TEST(RealField, G20_10) {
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
    ASSERT_EQ(v.has_value(), c.expected.has_value()) << '"' << c.text << '"';
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *c.expected) << '"' << c.text << '"';
    }
  }
}

TEST(RealField, E12_4) {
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
  EXPECT_EQ(*support::parse_real_field("1", 5, 1), 0.1);
  EXPECT_EQ(*support::parse_real_field("3", 5, 1), 0.3);
  EXPECT_EQ(*support::parse_real_field("123", 20, 10), 1.23e-8);
}

struct IntCase {
  const char* text;
  std::optional<long long> expected;
};

TEST(IntField, I5) {
  const IntCase cases[] = {
      {"    1", 1},     {"1    ", 1},    {"  1  ", 1},      {"1 2", 12},  {"- 12", -12}, {"+3", 3},
      {"", 0},          {"     ", 0},    {"     9", 0},     {"123456", 12345},           {"1", 1},
      {"  x  ", std::nullopt},           {"3.5", std::nullopt},          {"+", std::nullopt},
      {"1-2", std::nullopt},
  };
  for (const IntCase& c : cases) {
    const std::optional<long long> v = support::parse_int_field(c.text, 5);
    EXPECT_EQ(v, c.expected) << '"' << c.text << '"';
  }
}

TEST(FreeFormat, Reals) {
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
  const IntCase cases[] = {
      {"3", 3},   {"  -12 layers", -12}, {"+7,8", 7}, {"0", 0},
      {"3.5", std::nullopt}, {"3e0", std::nullopt}, {"abc", std::nullopt}, {"1O", std::nullopt},
  };
  for (const IntCase& c : cases) EXPECT_EQ(support::parse_free_int(c.text), c.expected) << '"' << c.text << '"';
}

TEST(LineSourceReading, SequenceOfReadsSkipsEmptyLinesForFreeFormat) {
  std::istringstream in("1.5e3\n\n   \n  40 cells\r\n   12\n25\n\n  1.0+03\n");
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

// Text quoted in a message: printable text as it is, valid UTF-8 included;
// everything invisible or disturbing a terminal as an escape; at most 80
// characters, a cut marked by "...".
TEST(VisibleText, ShowsControlBytesAndCutsLongText) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"  1.5e3 Hz", "  1.5e3 Hz"},
      {"\xEF\xBB\xBF" "10.0", "<BOM>10.0"},
      {"1.0\r2.0", "1.0\\r2.0"},
      {"\t4\n", "\\t4\\n"},
      {std::string("1\0" "2", 3), "1\\x002"},
      {"\x1b[31mred", "\\x1B[31mred"},     // an escape sequence stays inert
      {"del\x7f", "del\\x7F"},
      {"\xC2\xB5m", "\xC2\xB5m"},           // micro sign: valid UTF-8, kept
      {"\xC2\x9B" "2J", "\\xC2\\x9B2J"},  // C1 control character
      {"\xFF\xC3(\xED\xA0\x80", "\\xFF\\xC3(\\xED\\xA0\\x80"},  // not UTF-8: stray, cut, surrogate
      {"\xE2\x82", "\\xE2\\x82"},          // sequence cut by the end of the text
      {std::string(80, 'x'), std::string(80, 'x')},
      {std::string(81, 'x'), std::string(80, 'x') + "..."},
      {std::string(79, 'x') + "\t\t", std::string(79, 'x') + "\\t..."},
      {std::string(100, '\x01'), [] {
         std::string s;
         for (int i = 0; i < 80; ++i) s += "\\x01";
         return s + "...";
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(support::visible_text(c.text), c.shown) << '"' << c.text << '"';
}

// The text quoted by a reading failure goes through visible_text.
TEST(LineSourceReading, FailureShowsTheTextVisibly) {
  std::istringstream in("\xEF\xBB\xBF" "10.0\n");
  LineSource src(in, "standard input");
  EXPECT_EQ(failure_message([&] { support::read_free_real(src, "frec_min"); }),
            "standard input, line 1: expected frec_min (free-format real), found \"<BOM>10.0\"");
  std::istringstream in2(std::string(200, '9') + "x\n");
  LineSource src2(in2, "porosity.frac");
  EXPECT_EQ(failure_message([&] { support::read_free_int(src2, "nx"); }),
            "porosity.frac, line 1: expected nx (free-format integer), found \"" + std::string(80, '9') + "...\"");
}

// A stream buffer that hands out `size` bytes of 'x' and counts how many
// were taken: a file without line ends, of any length.
class EndlessLine : public std::streambuf {
 public:
  explicit EndlessLine(long long size) : left_(size) {}
  long long taken() const { return taken_; }

 protected:
  int_type underflow() override {
    if (left_ == 0) return traits_type::eof();
    const long long n = left_ < static_cast<long long>(sizeof buf_) ? left_ : static_cast<long long>(sizeof buf_);
    std::fill(buf_, buf_ + n, 'x');
    setg(buf_, buf_, buf_ + n);
    left_ -= n;
    taken_ += n;
    return traits_type::to_int_type(buf_[0]);
  }

 private:
  char buf_[4096];
  long long left_;
  long long taken_ = 0;
};

// A line of more than 65536 bytes is refused as too long, naming the file and
// the line, as soon as the limit is passed: the rest of the line is never
// read (a file of 1 GB without line end costs a few pages).
TEST(LineSourceReading, RefusesALineLongerThan64KiB) {
  const std::size_t limit = support::kMaxLineLength;
  EXPECT_EQ(limit, 65536u);
  {
    std::istringstream in("1\n" + std::string(limit + 1, ' ') + "2\n");
    LineSource src(in, "standard input");
    support::read_free_int(src, "nfrec");
    EXPECT_EQ(failure_message([&] { support::read_free_int(src, "nx"); }),
              "standard input, line 2: expected nx (free-format integer), found a line too long (more than 65536 "
              "bytes)");
  }
  {
    EndlessLine endless(1LL << 30);
    std::istream in(&endless);
    LineSource src(in, "porosity.frac");
    EXPECT_EQ(failure_message([&] { support::read_real_field(src, 12, 4, "porosity of cell (1,1)"); }),
              "porosity.frac, line 1: expected porosity of cell (1,1) (real in columns 1-12), found a line too long "
              "(more than 65536 bytes)");
    EXPECT_LE(endless.taken(), static_cast<long long>(limit) + 8192);
  }
  // At the limit, with or without a carriage return before the line feed,
  // and as the last line without line end, the line is read.
  for (const std::string& end : {std::string("\n"), std::string("\r\n"), std::string("")}) {
    std::istringstream in(std::string(limit - 1, ' ') + "7" + end);
    LineSource src(in, "standard input");
    EXPECT_EQ(support::read_free_int(src, "nx"), 7);
    EXPECT_EQ(src.line_number(), 1);
  }
}

// A file that the operating system refuses to read (here a directory opened
// as a file) fails like any unreadable input, with the system's reason,
// instead of ending the process with an uncaught exception.
TEST(LineSourceReading, ReadErrorNamesTheReason) {
  std::ifstream dir(::testing::TempDir());
  ASSERT_TRUE(dir.is_open());
  LineSource src(dir, "standard input");
  EXPECT_EQ(failure_message([&] { support::read_free_real(src, "frec_min"); }),
            "standard input, line 1: expected frec_min (free-format real), found a read error (Is a directory)");
}

TEST(LineSourceReading, LastLineWithoutNewlineIsRead) {
  std::istringstream in("7");
  LineSource src(in, "standard input");
  EXPECT_EQ(support::read_free_int(src, "v"), 7);
  EXPECT_THROW(src.next_line("more"), Failure);
}

}  // namespace

// Which fields are read with implied decimals (and so warned of): a non-zero
// number with neither a decimal point nor an exponent, within the columns.
TEST(RealField, ImpliedDecimalsAreRecognised) {
  struct Case {
    const char* line;
    bool implied;
  };
  const Case cases[] = {
      {"2650", true},         {"  26 50", true},       {"-7", true},           {"+2650", true},
      {"2650.0", false},      {"2650.", false},        {".5", false},          {"2.65e3", false},
      {"265D1", false},       {"1.0-3", false},        {"0", false},           {"000", false},
      {"", false},            {"    ", false},         {"abc", false},         {"1e3", false},
      {"                    2650", false},  // beyond column 20: the field is blank
      {"12                  .5", true},     // the point is beyond column 20
  };
  for (const Case& c : cases) EXPECT_EQ(support::uses_implied_decimals(c.line, 20), c.implied) << c.line;

  // the reader warns through its source, once per source when asked to
  std::istringstream in("2650\n2650\n2.65e3\n");
  support::LineSource src(in, "data");
  std::ostringstream warnings;
  src.warn_to(warnings, "p: ");
  EXPECT_EQ(support::read_real_field(src, 20, 10, "ro1(1)"), 2.65e-7);
  EXPECT_EQ(support::read_real_field(src, 20, 10, "ro1(2)"), 2.65e-7);
  EXPECT_EQ(support::read_real_field(src, 20, 10, "ro3(1)"), 2650.0);
  EXPECT_EQ(warnings.str(),
            "p: data, line 1: ro1(1) is written \"2650\" without a decimal point or exponent: it is read with 10 "
            "implied decimals as 2.65e-07; write 2650.0 for 2650\n"
            "p: data, line 2: ro1(2) is written \"2650\" without a decimal point or exponent: it is read with 10 "
            "implied decimals as 2.65e-07; write 2650.0 for 2650\n");
}
