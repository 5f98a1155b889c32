// Reading the line-oriented input files (see fortran_read.hpp for the message
// format of failures).
#include "support/fortran_read.hpp"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>

namespace support {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_blank(std::string_view s) {
  for (char c : s)
    if (!is_blank(c)) return false;
  return true;
}

// The first item of a free-format line: leading blanks skipped, ended by a
// blank or a comma.
std::string_view first_item(std::string_view line) {
  std::size_t b = 0;
  while (b < line.size() && is_blank(line[b])) ++b;
  std::size_t e = b;
  while (e < line.size() && !is_blank(line[e]) && line[e] != ',') ++e;
  return line.substr(b, e - b);
}

// Columns 1..w of the line, the line being padded with blanks when shorter.
std::string_view field(std::string_view line, int w) {
  const std::size_t n = w > 0 ? static_cast<std::size_t>(w) : 0;
  return line.substr(0, n < line.size() ? n : line.size());
}

std::string without_blanks(std::string_view s) {
  std::string t;
  for (char c : s)
    if (!is_blank(c)) t.push_back(c);
  return t;
}

// [sign] digits, the whole text; nullopt otherwise or when out of range.
std::optional<long long> parse_integer(std::string_view t) {
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  if (i == t.size()) return std::nullopt;
  long long v = 0;
  for (; i < t.size(); ++i) {
    if (!is_digit(t[i])) return std::nullopt;
    const int digit = t[i] - '0';
    if (v > (LLONG_MAX - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return neg ? -v : v;
}

// A Fortran real constant: [sign] mantissa [exponent], the mantissa made of
// digits with at most one decimal point (at least one digit), the exponent
// either a letter E, D or Q with an optionally signed integer, or a signed
// integer alone ("1.0-3" = 1.0e-3). When the mantissa has neither a point nor
// an exponent follows, `implied` decimals are taken (10^-implied).
// Infinity and NaN are not accepted: these files hold physical values.
std::optional<double> parse_real(std::string_view t, int implied) {
  std::size_t i = 0;
  std::string num;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-') num.push_back('-');
    ++i;
  }
  int digits = 0;
  bool point = false;
  for (; i < t.size(); ++i) {
    if (is_digit(t[i])) {
      ++digits;
      num.push_back(t[i]);
    } else if (t[i] == '.' && !point) {
      point = true;
      num.push_back('.');
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  long long exponent = 0;
  bool has_exponent = false;
  if (i < t.size()) {
    const char c = t[i];
    std::size_t j = i;
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') {
      ++j;
    } else if (c != '+' && c != '-') {
      return std::nullopt;
    }
    const std::optional<long long> x = parse_integer(t.substr(j));
    if (!x || *x > 100000 || *x < -100000) return std::nullopt;
    exponent = *x;
    has_exponent = true;
  }
  if (!point && !has_exponent) exponent -= implied;
  num += "e" + std::to_string(exponent);
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(num.c_str(), &end);
  if (end != num.c_str() + num.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string columns_text(int w) { return "columns 1-" + std::to_string(w); }

// Length of the well-formed UTF-8 sequence of a printable character that
// starts text (0 when there is none: a stray or overlong byte, a surrogate, a
// cut sequence, or a C1 control character U+0080..U+009F).
std::size_t utf8_sequence(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // admissible range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    if (lead == 0xC2) lo = 0xA0;  // U+0080..U+009F are control characters
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) lo = 0xA0;  // overlong
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) lo = 0x90;  // overlong
    if (lead == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < n || byte(1) < lo || byte(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return n;
}

}  // namespace

std::string value_text(double value) {
  char buf[64];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string visible_text(std::string_view text) {
  constexpr std::size_t kMaxShown = 80;  // characters
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  std::string out;
  std::size_t i = 0;
  for (std::size_t shown = 0; i < text.size() && shown < kMaxShown; ++shown) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (text.substr(i, kBom.size()) == kBom) {
      out += "<BOM>";
      i += kBom.size();
    } else if (b == '\t') {
      out += "\\t";
      ++i;
    } else if (b == '\r') {
      out += "\\r";
      ++i;
    } else if (b == '\n') {
      out += "\\n";
      ++i;
    } else if (b >= 0x20 && b < 0x7F) {
      out.push_back(text[i]);
      ++i;
    } else if (const std::size_t n = b >= 0x80 ? utf8_sequence(text.substr(i)) : 0; n > 0) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(b));
      out += hex;
      ++i;
    }
  }
  if (i < text.size()) out += "...";
  return out;
}

// ---------------------------------------------------------------------------

LineSource::LineSource(std::istream& in, std::string name) : in_(in), name_(std::move(name)) {}

// The line is taken byte by byte from the stream buffer, so that no more than
// kMaxLineLength + 1 bytes of it are ever held (std::getline would read a
// file without line ends whole).
std::string LineSource::next_line(std::string_view expected) {
  using traits = std::char_traits<char>;
  std::streambuf* buf = in_.rdbuf();
  const std::int64_t number = line_number_ + 1;
  auto failure = [&](std::string_view found) {
    return Failure(kStatusInput, name_ + ", line " + std::to_string(number) + ": expected " +
                                     std::string(expected) + ", found " + std::string(found));
  };
  auto too_long = [&] {
    return failure("a line too long (more than " + std::to_string(kMaxLineLength) + " bytes)");
  };

  // A read error of the file (the stream buffer of a file throws it when the
  // operating system refuses the read: a directory, an I/O error) ends the
  // run like any input that cannot be read, with the system's reason.
  auto next_byte = [&]() -> traits::int_type {
    if (buf == nullptr) return traits::eof();
    try {
      return buf->sbumpc();
    } catch (const std::exception& e) {
      const int err = errno;
      throw failure(std::string("a read error (") + (err != 0 ? std::strerror(err) : e.what()) + ")");
    }
  };

  std::string line;
  bool read_any = false;
  errno = 0;
  for (;;) {
    const traits::int_type c = next_byte();
    if (traits::eq_int_type(c, traits::eof())) break;
    read_any = true;
    if (traits::to_char_type(c) == '\n') break;
    // One byte beyond the limit is kept for the '\r' of a "\r\n" line end.
    if (line.size() > kMaxLineLength) throw too_long();
    line.push_back(traits::to_char_type(c));
  }
  if (!read_any) throw failure("end of file");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxLineLength) throw too_long();
  line_number_ = number;
  return line;
}

void LineSource::warn_to(std::ostream& out, std::string prefix, bool once) {
  warnings_ = &out;
  warning_prefix_ = std::move(prefix);
  warn_once_ = once;
}

void LineSource::warn(std::string_view message) {
  if (warnings_ == nullptr || (warn_once_ && warned_)) return;
  warned_ = true;
  *warnings_ << warning_prefix_ << name_ << ", line " << line_number_ << ": " << message << '\n';
}

void LineSource::fail(std::string_view expected, std::string_view found) const {
  throw Failure(kStatusInput, name_ + ", line " + std::to_string(line_number_) + ": expected " +
                                  std::string(expected) + ", found \"" + visible_text(found) + "\"");
}

std::optional<double> parse_free_real(std::string_view line) {
  const std::string_view item = first_item(line);
  if (item.empty()) return std::nullopt;
  return parse_real(item, 0);
}

std::optional<long long> parse_free_int(std::string_view line) {
  const std::string_view item = first_item(line);
  if (item.empty()) return std::nullopt;
  return parse_integer(item);
}

std::optional<long long> parse_int_field(std::string_view line, int w) {
  const std::string t = without_blanks(field(line, w));
  if (t.empty()) return 0;
  return parse_integer(t);
}

std::optional<double> parse_real_field(std::string_view line, int w, int d) {
  const std::string t = without_blanks(field(line, w));
  if (t.empty()) return 0.0;
  return parse_real(t, d);
}

double read_free_real(LineSource& in, std::string_view what) {
  const std::string expected = std::string(what) + " (free-format real)";
  std::string line;
  do {
    line = in.next_line(expected);
  } while (all_blank(line));
  const std::optional<double> v = parse_free_real(line);
  if (!v) in.fail(expected, line);
  return *v;
}

int read_free_int(LineSource& in, std::string_view what) {
  const std::string expected = std::string(what) + " (free-format integer)";
  std::string line;
  do {
    line = in.next_line(expected);
  } while (all_blank(line));
  const std::optional<long long> v = parse_free_int(line);
  if (!v || *v < INT_MIN || *v > INT_MAX) in.fail(expected, line);
  return static_cast<int>(*v);
}

int read_int_field(LineSource& in, int w, std::string_view what) {
  const std::string expected = std::string(what) + " (integer in " + columns_text(w) + ")";
  const std::string line = in.next_line(expected);
  const std::optional<long long> v = parse_int_field(line, w);
  if (!v || *v < INT_MIN || *v > INT_MAX) in.fail(expected, field(line, w));
  return static_cast<int>(*v);
}

bool uses_implied_decimals(std::string_view line, int w) {
  const std::string t = without_blanks(field(line, w));
  const std::size_t start = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
  if (start == t.size()) return false;
  bool nonzero = false;
  for (std::size_t i = start; i < t.size(); ++i) {
    if (!is_digit(t[i])) return false;  // a point, an exponent, or not a number
    nonzero = nonzero || t[i] != '0';
  }
  return nonzero;
}

double read_real_field(LineSource& in, int w, int d, std::string_view what) {
  const std::string expected = std::string(what) + " (real in " + columns_text(w) + ")";
  const std::string line = in.next_line(expected);
  const std::optional<double> v = parse_real_field(line, w, d);
  if (!v) in.fail(expected, field(line, w));
  if (d > 0 && uses_implied_decimals(line, w)) {
    const std::string t = without_blanks(field(line, w));
    in.warn(std::string(what) + " is written \"" + t + "\" without a decimal point or exponent: it is read with " +
            std::to_string(d) + " implied decimals as " + value_text(*v) + "; write " + t + ".0 for " + t);
  }
  return *v;
}

}  // namespace support
