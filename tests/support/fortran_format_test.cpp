// Formatted output checked against gfortran 12: every expected string below
// was written by gfortran for the same value and descriptor.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <complex>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/fortran_format.hpp"

namespace {

using support::format_record;
using support::list_directed;

// One row of the real-field table: a format with a single descriptor, the double written through
// it, and the field it must give, without the newline that ends the record.
struct RealCase {
  const char* format;
  double value;
  const char* expected;
};

// Each format is a single descriptor, so the record is the field and a newline.
TEST(EditDescriptors, RealFieldsMatchGfortran) {
  // The rows gather where a choice flips. G picks its form from the value rounded to d digits:
  // 0.0999996 rounds up to .10000 and stays fixed, while 0.0999994 keeps the exponent form. An
  // exponent above 99 drops its E, as 1e100 gives ".10000+101". A tight width drops the leading
  // zero, and a value that cannot fit fills the field with asterisks. Exact binary ties go to the
  // even digit: 0.125 gives 0.12, 0.375 gives 0.38, 2.5 gives 2. and 3.5 gives 4.
  const RealCase cases[] = {
      {"(g10.5)", 0.1, ".10000    "},
      {"(g10.5)", 0.099999, ".99999E-01"},
      {"(g10.5)", 0.0999996, ".10000    "},
      {"(g10.5)", 0.0999994, ".99999E-01"},
      {"(g10.5)", 99999.4, "99999.    "},
      {"(g10.5)", 99999.6, ".10000E+06"},
      {"(g10.5)", 12345.0, "12345.    "},
      {"(g10.5)", 1.0, "1.0000    "},
      {"(g10.5)", 0.5, ".50000    "},
      {"(g10.5)", -0.5, "**********"},
      {"(g10.5)", -1.5, "**********"},
      {"(g10.5)", 9.99996, "10.000    "},
      {"(g10.5)", 9.99994, "9.9999    "},
      {"(g10.5)", 0.0, "0.0000    "},
      {"(g10.5)", -0.0, "-.0000    "},
      {"(g10.5)", 1e100, ".10000+101"},
      {"(g10.5)", -2.5e-120, "**********"},
      {"(g10.5)", 1e-300, ".10000-299"},
      {"(g15.5)", 1.5e9, "    0.15000E+10"},
      {"(g15.5)", -2.25e-3, "   -0.22500E-02"},
      {"(g15.5)", 3.0, "     3.0000    "},
      {"(g15.5)", -0.1, "   -0.10000    "},
      {"(g15.5)", 1e300, "    0.10000+301"},
      {"(g15.5)", 1e-5, "    0.10000E-04"},
      {"(g10.3)", 999.5, " 0.100E+04"},
      {"(g10.3)", 999.4, "  999.    "},
      {"(g10.3)", 0.0999, " 0.999E-01"},
      {"(g10.3)", 0.0995, " 0.995E-01"},
      {"(g10.3)", 1000.0, " 0.100E+04"},
      {"(g10.3)", 0.125, " 0.125    "},
      {"(g8.3)", 1.0, "1.00    "},
      {"(g7.3)", 1.0, "*******"},
      {"(g12.5)", -99999.4, " -99999.    "},
      {"(g12.5)", -99999.6, "-0.10000E+06"},
      {"(e20.10)", 1234.5678, "    0.1234567800E+04"},
      {"(e20.10)", -1234.5678, "   -0.1234567800E+04"},
      {"(e20.10)", 0.0, "    0.0000000000E+00"},
      {"(e20.10)", -0.0, "   -0.0000000000E+00"},
      {"(e20.10)", 1e100, "    0.1000000000+101"},
      {"(e20.10)", 1e-100, "    0.1000000000E-99"},
      {"(e20.10)", 5e-324, "    0.4940656458-323"},
      {"(e20.10)", 1.7976931348623157e308, "    0.1797693135+309"},
      {"(e12.4)", 0.99996, "  0.1000E+01"},
      {"(e12.4)", 0.99994, "  0.9999E+00"},
      {"(e12.4)", 0.125, "  0.1250E+00"},
      {"(e12.4)", 0.375, "  0.3750E+00"},
      {"(e10.4)", 1.234, "0.1234E+01"},
      {"(e9.4)", 1.234, ".1234E+01"},
      {"(e10.4)", -1.234, "-.1234E+01"},
      {"(e8.4)", 1.234, "********"},
      {"(e11.4)", 1.234e99, " 0.1234+100"},
      {"(e11.4)", 9.99996e99, " 0.1000+101"},
      {"(e11.4)", 1.234e-99, " 0.1234E-98"},
      {"(e11.4)", 1.234e-100, " 0.1234E-99"},
      {"(e10.4)", 1.234e100, "0.1234+101"},
      {"(f15.6)", 0.000123, "       0.000123"},
      {"(f15.6)", -3.14159265, "      -3.141593"},
      {"(f8.2)", 0.125, "    0.12"},
      {"(f8.2)", 0.375, "    0.38"},
      {"(f8.2)", -0.001, "   -0.00"},
      {"(f8.2)", -0.0, "   -0.00"},
      {"(f8.2)", 0.0, "    0.00"},
      {"(f5.2)", 9.999, "10.00"},
      {"(f5.2)", 99.999, "*****"},
      {"(f5.2)", -9.999, "*****"},
      {"(f4.2)", 0.5, "0.50"},
      {"(f4.2)", -0.5, "-.50"},
      {"(f3.2)", 0.5, ".50"},
      {"(f5.0)", 0.3, "   0."},
      {"(f5.0)", -0.3, "  -0."},
      {"(f5.0)", 2.5, "   2."},
      {"(f5.0)", 3.5, "   4."},
      {"(f2.0)", 0.3, "0."},
      {"(f1.0)", 0.0, "*"},
      {"(f20.10)", 1e10, "********************"},
      {"(f20.2)", 1e17, "********************"},
      {"(f8.3)", 1e5, "********"},
  };
  // format_record returns the whole record, so each expected field gets the newline appended
  // before comparing.
  for (const RealCase& c : cases) {
    EXPECT_EQ(format_record(c.format, {c.value}), std::string(c.expected) + "\n")
        << c.format << " of " << c.value;
  }
}

struct IntCase {
  const char* format;
  int value;
  const char* expected;
};

TEST(EditDescriptors, IntegerFieldsMatchGfortran) {
  // -12345 needs six columns and i5 has five, so the field becomes asterisks. The most negative
  // int fills i11 exactly, with its sign and ten digits.
  const IntCase cases[] = {
      {"(i5)", 0, "    0"},
      {"(i5)", -1234, "-1234"},
      {"(i5)", 12345, "12345"},
      {"(i5)", -12345, "*****"},
      {"(i3)", 1000, "***"},
      {"(i3)", -99, "-99"},
      {"(i1)", 7, "7"},
      {"(i11)", std::numeric_limits<int>::min(), "-2147483648"},
  };
  for (const IntCase& c : cases) {
    EXPECT_EQ(format_record(c.format, {c.value}), std::string(c.expected) + "\n") << c.format << " of " << c.value;
  }
}

// The edit functions are called directly with width and digit count. For a value that is not
// finite, d plays no part. The text is right-justified: "Infinity" if the field holds it and its
// sign, else "Inf" (four columns with "-"), else asterisks. "-Infinity" needs nine columns, so
// width 8 falls back to "    -Inf".
TEST(EditDescriptors, InfinityAndNaN) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(support::edit_f(inf, 10, 3), "  Infinity");
  EXPECT_EQ(support::edit_f(-inf, 10, 3), " -Infinity");
  EXPECT_EQ(support::edit_f(nan, 10, 3), "       NaN");
  EXPECT_EQ(support::edit_g(inf, 10, 3), "  Infinity");
  EXPECT_EQ(support::edit_e(-inf, 10, 3), " -Infinity");
  EXPECT_EQ(support::edit_f(-inf, 8, 3), "    -Inf");
  EXPECT_EQ(support::edit_f(-inf, 4, 3), "-Inf");
  EXPECT_EQ(support::edit_f(-inf, 3, 3), "***");
  EXPECT_EQ(support::edit_f(inf, 3, 3), "Inf");
  EXPECT_EQ(support::edit_f(nan, 2, 3), "**");
}

// The G switch decides on the value rounded to d digits; the fixed form then
// shows the same d significant digits as the E form would.
TEST(EditDescriptors, GAgreesWithEOnDigits) {
  // The magnitudes run from 0.1 up to 99999, all of them inside the range where G with d=5 keeps
  // the fixed form.
  for (double v : {0.1, 0.123456, 1.0, 3.14159, 42.5, 999.99, 12345.0, 99999.0}) {
    const std::string g = support::edit_g(v, 15, 5);
    const std::string e = support::edit_e(v, 15, 5);  // "    0.ddddd E+xx"
    // Of the G field every digit counts. Of the E field only the mantissa before 'E' counts, so
    // the exponent's digits stay out.
    std::string gdigits, edigits;
    for (char c : g)
      if (c >= '0' && c <= '9') gdigits += c;
    for (char c : e.substr(0, e.find('E')))
      if (c >= '0' && c <= '9') edigits += c;
    // Fixed form may carry a leading "0." for values below 1.
    if (gdigits.size() == 6 && gdigits[0] == '0') gdigits.erase(0, 1);
    EXPECT_EQ(gdigits, edigits.substr(1)) << v;
    // In a 15-column field the fixed form leaves four blanks in columns 11-14, where the E form's
    // exponent would stand.
    EXPECT_EQ(g.substr(11), "    ") << v;
  }
}

// The digits of an E field are the C library's correctly rounded ones:
// random values over the whole range of exponents (subnormals and ties of
// short decimals included) against printf's "%.*e".
TEST(EditDescriptors, EDigitsAreThoseOfPrintf) {
  // A fixed seed, so every run checks the same values.
  std::mt19937_64 bits(20261217);
  // Fixed cases ahead of the random ones: binary ties, decimal ties, the smallest subnormal, the
  // smallest normal, the largest double and 1/3.
  std::vector<double> values{0.125, 0.375, 2.5, 1e23, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                             0.95, 9.5, 99.5, 1.0 / 3.0};
  while (values.size() < 4000) {
    // A random 64-bit pattern with the sign bit cleared, read as a double: positive, and spread
    // over every exponent. Infinities, NaNs and zero are dropped on the next line.
    const double v = std::bit_cast<double>(bits() & ~(std::uint64_t{1} << 63));
    if (std::isfinite(v) && v != 0.0) values.push_back(v);
  }
  for (const double v : values) {
    for (const int d : {1, 2, 5, 10, 15, 17, 25}) {
      char text[80];
      // "%.*e" with d-1 decimals gives d significant digits as m.ddd e±x. The loop then removes
      // the point to keep only the digits.
      std::snprintf(text, sizeof text, "%.*e", d - 1, v);
      std::string digits;
      const char* c = text;
      for (; *c != 'e'; ++c)
        if (*c != '.') digits += *c;
      // The E form writes 0.ddd, so its exponent is one more than printf's. For example, 1234.5
      // with d=3 prints "1.23e+03", which gives k=4 and the field "0.123E+04".
      const int k = std::atoi(c + 1) + 1;
      char exponent[16];
      // An exponent up to 99 takes the form E±dd. A larger one takes a sign and three digits
      // without the E, as in the "+101" rows of the table.
      if (std::abs(k) <= 99) {
        std::snprintf(exponent, sizeof exponent, "E%c%02d", k < 0 ? '-' : '+', std::abs(k));
      } else {
        std::snprintf(exponent, sizeof exponent, "%c%03d", k < 0 ? '-' : '+', std::abs(k));
      }
      // Width d+8 holds "0.", the d digits and four exponent characters, with two columns to
      // spare. Leading blanks are stripped before comparing.
      const std::string field = support::edit_e(v, d + 8, d);
      // ASSERT stops at the first mismatch instead of logging thousands. The hexfloat form shows
      // the exact failing value.
      ASSERT_EQ(field.substr(field.find_first_not_of(' ')), "0." + digits + exponent) << std::hexfloat << v << " d=" << d;
    }
  }
}

// The F digits likewise, over the whole range of magnitudes (a field wide
// enough for the largest double and many decimals included).
TEST(EditDescriptors, FDigitsAreThoseOfPrintf) {
  std::mt19937_64 bits(20261218);
  std::vector<double> values{0.125, 0.375, 2.5, 0.5, 1.5, 1e23, 5e-324, 1.7976931348623157e308, 0.95, 99.5};
  while (values.size() < 2000) {
    const double v = std::bit_cast<double>(bits() & ~(std::uint64_t{1} << 63));
    if (std::isfinite(v) && v != 0.0) values.push_back(v);
  }
  for (const double v : values) {
    for (const int d : {0, 1, 3, 10, 20, 40}) {
      // The largest double has 309 integer digits. With a sign, a point and 40 decimals that makes
      // 351 columns, so a width of 360 never overflows into asterisks.
      const int w = 360;
      // The buffer has room past the 360 columns for the terminating null.
      std::vector<char> text(static_cast<std::size_t>(w) + 64);
      std::snprintf(text.data(), text.size(), "%*.*f", w, d, v);
      std::string expected(text.data());
      // With d=0 printf writes no point, while F writes "n.". One leading blank is dropped and "."
      // is appended, so the width stays w.
      if (d == 0) expected = expected.substr(1) + ".";  // Fw.0 writes the point
      ASSERT_EQ(support::edit_f(v, w, d), expected) << std::hexfloat << v << " d=" << d;
      // The field for -v is the field for v with the blank just before the first digit turned into
      // "-". For example, "  0." becomes " -0.", as f5.0 of -0.3 shows in the table.
      ASSERT_EQ(support::edit_f(-v, w, d), std::string(expected).replace(expected.find_first_not_of(' ') - 1, 1, "-"))
          << std::hexfloat << v << " d=" << d;
    }
  }
}

// The values mix ints and doubles, and each must match the kind of descriptor it meets.
struct RecordCase {
  const char* format;
  std::initializer_list<support::FormatValue> values;
  const char* expected;
};

TEST(FormatRecord, TextsSlashesBlanksAndReversion) {
  // Each '/' ends a record. A closing parenthesis with values left starts a new record from the
  // last group, with its repeat count and without the texts before it, so ' x' appears once.
  // Output stops at a data descriptor that has no value, after writing any text before it.
  const RecordCase cases[] = {
      {"(/1x,' ro1(Kgr/m^3)     =',e20.10)", {1234.5678}, "\n  ro1(Kgr/m^3)     =    0.1234567800E+04\n"},
      {"(g15.5,2x,g15.5)", {1.5e9, -2.25e-3}, "    0.15000E+10     -0.22500E-02\n"},
      {"(/1x,'running time=',f15.6,'hours')", {0.000123}, "\n running time=       0.000123hours\n"},
      // Output stops at the first data descriptor without a value.
      {"(2x,3g10.3,'end')", {1.0, 2.0}, "    1.00      2.00    \n"},
      // A quote inside a text; '/' between descriptors without commas;
      // blanks of a trailing nX are not written.
      {"('a''b',i3/i3,2x)", {1, 2}, "a'b  1\n  2\n"},
      {"(\"q\"\"d\",1x,i1)", {5}, "q\"d 5\n"},
      // Values left at the end: new record from the last group, repeat kept.
      {"(' x',2(i2,'|'))", {1, 2, 3, 4, 5}, " x 1| 2|\n 3| 4|\n 5|\n"},
      {"(2(1x,i2))", {1, 2, 3}, "  1  2\n  3\n"},
      {"(//)", {}, "\n\n\n"},
      {"(3x)", {}, "\n"},
      {"(i3,3x)", {1}, "  1\n"},
      {"(3I2, 2X, 'z')", {1, 2, 3}, " 1 2 3  z\n"},
  };
  for (const RecordCase& c : cases) EXPECT_EQ(format_record(c.format, c.values), c.expected) << c.format;
}

// write_formatted appends the whole record, newline included, to the stream, so two calls give two
// lines.
TEST(FormatRecord, WriteFormattedAppendsToTheStream) {
  std::ostringstream os;
  support::write_formatted(os, "(1x,'a',i2)", {1});
  support::write_formatted(os, "(1x,'b',f4.1)", {2.5});
  EXPECT_EQ(os.str(), " a 1\n b 2.5\n");
}

TEST(FormatRecord, MalformedFormatsAreRejected) {
  for (const char* f : {"i5", "(i5", "(i)", "(f10)", "('abc)", "(z5)", "(i5))"}) {
    EXPECT_THROW(format_record(f, {1}), std::invalid_argument) << f;
  }
  // A value whose kind does not match its descriptor is refused, with no conversion: a double
  // under I, an int under F.
  EXPECT_THROW(format_record("(i5)", {1.0}), std::invalid_argument);
  EXPECT_THROW(format_record("(f5.1)", {1}), std::invalid_argument);
}

// ---------------------------------------------------------------------------
// List-directed records, as gfortran writes "print *, ...".

struct ListCase {
  // The items mix texts, ints, floats, doubles and complex numbers, and each kind has its own
  // field width.
  std::initializer_list<support::ListItem> items;
  const char* expected;
};

TEST(ListDirected, ItemFormsMatchGfortran) {
  using C = std::complex<double>;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An int takes 12 columns, a double 26 and a float 17, with three leading blanks and four or
  // five trailing. A text gets one blank before it unless it follows another text. An empty list
  // writes nothing, while one empty text writes a single blank.
  const ListCase cases[] = {
      {{}, ""},
      {{""}, " "},
      {{"abc   "}, " abc   "},
      {{1}, "           1"},
      {{-1, 2147483647, std::numeric_limits<int>::min()}, "          -1  2147483647 -2147483648"},
      // Two character items touch; a number and a text are separated by a blank.
      {{"ab", "cd"}, " abcd"},
      {{"ab", 1}, " ab           1"},
      {{1, "ab"}, "           1 ab"},
      {{"x", "y", 1, "z", 2.5, "w"}, " xy           1 z   2.5000000000000000      w"},
      {{1.0}, "   1.0000000000000000     "},
      {{-1.0}, "  -1.0000000000000000     "},
      {{0.0}, "   0.0000000000000000     "},
      {{-0.0}, "  -0.0000000000000000     "},
      {{1.0f}, "   1.00000000    "},
      {{-1.0f, 0.0f}, "  -1.00000000       0.00000000    "},
      {{1.0, 2.0}, "   1.0000000000000000        2.0000000000000000     "},
      // The switch to the exponent form below 0.1 and from 10^17 (10^9 for real(4)).
      {{0.1, 0.09999999999999999, 0.09},
       "  0.10000000000000001        9.9999999999999992E-002   8.9999999999999997E-002"},
      {{1e16, 99999999999999984.0, 1e17, 1e18},
       "   10000000000000000.        99999999999999984.        1.0000000000000000E+017   1.0000000000000000E+018"},
      {{1e100, 1e-100, 1e300, 1e-300, 1.7976931348623157e308},
       "   1.0000000000000000E+100   1.0000000000000000E-100   1.0000000000000001E+300   1.0000000000000000E-300"
       "   1.7976931348623157E+308"},
      {{0.1f, 0.09999f, 1e8f, 1e9f, 1e-30f, 1e30f, 3.4e38f},
       "  0.100000001       9.99900028E-02   100000000.       1.00000000E+09   1.00000000E-30   1.00000002E+30"
       "   3.39999995E+38"},
      {{123456.789, 3.14159265358979}, "   123456.78900000000        3.1415926535897900     "},
      {{0.95, 1}, "  0.94999999999999996                1"},
      {{inf, -inf, nan}, "                  Infinity                 -Infinity                       NaN"},
      {{static_cast<float>(inf), -static_cast<float>(inf)}, "         Infinity        -Infinity"},
      // Complex: parts without blanks, right-justified in 53 columns; an
      // exponent-form part carries 18 significant digits.
      {{C(1.0, -2.5)}, "              (1.0000000000000000,-2.5000000000000000)"},
      {{"c", C(1.0, -2.5), 3}, " c              (1.0000000000000000,-2.5000000000000000)           3"},
      {{C(1.0, -123.456)}, "              (1.0000000000000000,-123.45600000000000)"},
      {{C(0.0, -0.0)}, "              (0.0000000000000000,-0.0000000000000000)"},
      {{C(1e16, 1e17)}, "         (10000000000000000.,1.00000000000000000E+017)"},
      {{C(0.1, 0.09)}, "        (0.10000000000000001,8.99999999999999967E-002)"},
      {{C(-1e-300, 1e300)}, "  (-1.00000000000000003E-300,1.00000000000000005E+300)"},
      {{C(inf, nan)}, "                                             (Inf,NaN)"},
      {{1, "a", 2.5f, "b", C(1.0, 2.0), "c"},
       "           1 a   2.50000000     b               (1.0000000000000000,2.0000000000000000) c"},
  };
  for (const ListCase& c : cases) EXPECT_EQ(list_directed(c.items), c.expected);
}

// gfortran does not wrap list-directed lines on standard output.
TEST(ListDirected, LongLinesAreNotWrapped) {
  // Two 1000-character texts, then twelve doubles.
  const std::string text(1000, 'x');
  const std::string line = list_directed({text, text, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0});
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // One leading blank, the two texts touching (2000), then 12 doubles of 26 columns each, all on
  // one line.
  EXPECT_EQ(line.size(), 1u + 2000u + 12u * 26u);
  // The last 26 columns hold 12.0 in the fixed form, trailing blanks included.
  EXPECT_EQ(line.substr(line.size() - 26), "   12.000000000000000     ");
}

TEST(ListDirected, ListLineEndsTheRecord) {
  std::ostringstream os;
  // list_line writes the list-directed record and then a newline, so an empty list gives an empty
  // line.
  support::list_line(os, {"cycle=", 1});
  support::list_line(os, {});
  EXPECT_EQ(os.str(), " cycle=           1\n\n");
}

}  // namespace
