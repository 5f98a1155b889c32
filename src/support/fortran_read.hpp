#pragma once
// Reading the line-oriented input files: the free-format value (first item of
// a line) and the fixed fields "(iw)", "(gw.d)", "(ew.d)".
//
// Every failure (a line that cannot be read, a file that ends early) throws a
// Failure with status kStatusInput and one message that names the file, the
// line number, what was expected and the text found:
//
//   <file>, line <n>: expected <what> (<form>), found "<text>"
//   <file>, line <n>: expected <what> (<form>), found end of file
//   <file>, line <n>: expected <what> (<form>), found a line too long (more than 65536 bytes)
//   <file>, line <n>: expected <what> (<form>), found a read error (<reason of the operating system>)
//
// <form> is "free-format real", "free-format integer", "integer in columns
// 1-<w>" or "real in columns 1-<w>"; <text> is the whole line for free format
// and the field (columns 1..w) for fixed fields, shown by visible_text (at
// most 80 characters, control bytes escaped). At end of input, <n> is the
// number of the missing line (last line + 1). For example:
//   standard input, line 7: expected key_model (integer in columns 1-5), found "  x  "
//   standard input, line 12: expected nl(2) (free-format integer), found end of file
//   standard input, line 1: expected frec_min (free-format real), found "<BOM>10.0"
//
// A line is read with a bounded buffer: a line longer than kMaxLineLength
// bytes is refused as soon as the limit is passed, without reading the rest
// of it, so that a file without line ends (a binary file, /dev/zero) neither
// fills the memory nor stalls the run.
//
// Reals are written in Fortran forms: 1, 1., .5, 1e3, 1d3, 1.5D-3, +2, -3 and
// an exponent without its letter, 1.0-3 (= 1.0e-3). Infinity and NaN are
// refused. In a fixed real field, d implied decimals apply only to a number
// written with neither a decimal point nor an exponent ("25" in (e12.4) is
// 2.5e-3, "1e3" is 1000).
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "support/stop.hpp"

namespace support {

inline constexpr std::size_t kMaxLineLength = 65536;  // bytes, end-of-line characters excluded

// Text taken from a file, made safe to quote in a message: at most 80
// characters (a cut text is followed by "..."), valid UTF-8 kept, and
// everything that would be invisible or disturb a terminal shown as an
// escape: a byte-order mark as <BOM>, tab, carriage return and line feed as
// \t, \r, \n, other control bytes, DEL and bytes that are not valid UTF-8 as
// \xNN.
std::string visible_text(std::string_view text);

// A value read from a file, quoted in a refusal message: the shortest text
// that reads back as the same double (0.2 rather than 0.20000000000000001).
std::string value_text(double value);

// A text source read line by line, with its name for messages
// (e.g. "standard input" or "porosity.frac").
class LineSource {
 public:
  LineSource(std::istream& in, std::string name);

  // The next line (without its end-of-line characters: "\n" or "\r\n").
  // Throws a Failure naming `expected` when the input has ended or the line
  // is longer than kMaxLineLength.
  std::string next_line(std::string_view expected);

  // Number of the line last returned (1-based). 64 bits: a stream of empty
  // lines skipped by the free-format readers can be arbitrarily long.
  std::int64_t line_number() const { return line_number_; }
  const std::string& name() const { return name_; }

  // Throws the input Failure for the line last returned; `found` is the text
  // read there, quoted through visible_text.
  [[noreturn]] void fail(std::string_view expected, std::string_view found) const;

  // Where warnings about what was read go (each line begins with `prefix`);
  // without this call they are not written. With `once`, only the first
  // warning of the source is written (a file of thousands of like values).
  void warn_to(std::ostream& out, std::string prefix, bool once = false);
  // Writes a warning about the line last returned: "<name>, line <n>: <message>".
  void warn(std::string_view message);

 private:
  std::istream& in_;
  std::string name_;
  std::int64_t line_number_ = 0;
  std::ostream* warnings_ = nullptr;
  std::string warning_prefix_;
  bool warn_once_ = false;
  bool warned_ = false;
};

// Free format: the first value on the line; a blank or a comma ends it; empty
// (all-blank) lines are skipped.
double read_free_real(LineSource& in, std::string_view what);
int read_free_int(LineSource& in, std::string_view what);

// "(iw)": integer in columns 1..w; blanks ignored, all-blank reads as 0.
int read_int_field(LineSource& in, int w, std::string_view what);

// "(gw.d)" / "(ew.d)": real in columns 1..w; blanks ignored, all-blank reads
// as 0; without a decimal point and without an exponent, d implied decimals.
// A non-zero number read with implied decimals is most often a value whose
// writer forgot the decimal point ("2650" for a density, read as 2.65e-7):
// it is read so, and the source warns (LineSource::warn_to), naming the text,
// the value read and how to write the number as it stands ("2650.0").
double read_real_field(LineSource& in, int w, int d, std::string_view what);

// Whether columns 1..w hold a non-zero number written with neither a
// decimal point nor an exponent (read with implied decimals).
bool uses_implied_decimals(std::string_view line, int w);

// The pure parsers behind the readers (nullopt when the text is not a number).
std::optional<double> parse_free_real(std::string_view line);   // first item of a non-empty line
std::optional<long long> parse_free_int(std::string_view line);
std::optional<long long> parse_int_field(std::string_view line, int w);
std::optional<double> parse_real_field(std::string_view line, int w, int d);

}  // namespace support
