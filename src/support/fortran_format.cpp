// Formatted text output: list-directed records and edit descriptors.
//
// Every decimal digit written here comes from correctly rounded conversions
// (std::to_chars with a precision: the digits of printf's "%.*e" / "%.*f" on
// the exact binary value, ties to even), which is also how gfortran obtains
// its digits; the layout around the digits (field widths, the leading zero,
// exponent forms, the G switch, asterisks) follows what gfortran 12 writes.
//
// The G switch is decided on the exact value rounded to d significant digits.
// gfortran compares against thresholds computed in binary floating point,
// so for a value that is the double nearest a decimal tie just below a
// boundary (0.95 in G8.1) it may choose the other form; everywhere else the
// two agree.
#include "support/fortran_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace support {

namespace {

// ---------------------------------------------------------------------------
// Digits of a finite, non-negative value.

// The value rounded to n >= 1 significant digits, as 0.d1d2...dn x 10^k.
// Zero gives n zeros and k = 0.
struct Significant {
  std::string digits;
  int k = 0;
};

Significant significant_digits(double a, int n) {
  Significant s;
  if (a == 0.0) {
    s.digits.assign(static_cast<std::size_t>(n), '0');
    s.k = 0;
    return s;
  }
  // "d.ddd...e+xx": one digit, the point, n-1 digits, the exponent; the
  // same correctly rounded digits as printf's "%.*e", several times faster
  // (a field of a few hundred thousand cells is written this way).
  char buf[64];
  std::string large;
  char* first = buf;
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, n - 1);
  if (r.ec != std::errc{}) {
    large.resize(static_cast<std::size_t>(n) + 16);
    first = large.data();
    r = std::to_chars(first, first + large.size(), a, std::chars_format::scientific, n - 1);
  }
  const std::string_view text(first, static_cast<std::size_t>(r.ptr - first));
  const std::size_t epos = text.find('e');
  s.digits.reserve(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < epos; ++i) {
    if (text[i] != '.') s.digits.push_back(text[i]);
  }
  int exponent = 0;
  const char* e = text.data() + epos + 1;
  if (*e == '+') ++e;
  std::from_chars(e, text.data() + text.size(), exponent);
  s.k = exponent + 1;
  return s;
}

// The value rounded to d decimals, as "iii.fff" (an integer part of at least
// one digit; no point when d = 0).
std::string fixed_digits(double a, int d) {
  // the same correctly rounded digits as printf's "%.*f"
  char buf[128];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, d);
  if (r.ec == std::errc{}) return std::string(buf, r.ptr);
  std::string large(static_cast<std::size_t>(d) + 400, '\0');  // |a| < 2^1024 has at most 309 digits before the point
  const std::to_chars_result l = std::to_chars(large.data(), large.data() + large.size(), a, std::chars_format::fixed, d);
  large.resize(static_cast<std::size_t>(l.ptr - large.data()));
  return large;
}

// "E+dd": the sign of k and |k| in at least `digits` digits after `lead`
// (a letter, or nothing).
std::string signed_exponent(const char* lead, int k, int digits) {
  const int mag = k < 0 ? -k : k;
  std::string out(lead);
  out.push_back(k < 0 ? '-' : '+');
  const std::string m = std::to_string(mag);
  if (static_cast<int>(m.size()) < digits) out.append(static_cast<std::size_t>(digits) - m.size(), '0');
  return out + m;
}

std::string stars(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 0), '*'); }

std::string right_justify(const std::string& s, int w) {
  if (static_cast<int>(s.size()) > w) return stars(w);
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

// Infinity and NaN in an F, E or G field of width w.
std::string edit_infnan(double value, int w) {
  if (std::isnan(value)) return w < 3 ? stars(w) : right_justify("NaN", w);
  const bool neg = std::signbit(value);
  if (neg) {
    if (w >= 9) return right_justify("-Infinity", w);
    if (w >= 4) return right_justify("-Inf", w);
    return stars(w);
  }
  if (w >= 8) return right_justify("Infinity", w);
  if (w >= 3) return right_justify("Inf", w);
  return stars(w);
}

// Fw.d of a finite value. The sign follows the sign bit, so values that round
// to zero keep their minus ("-0.00"), as gfortran writes them. The zero before
// the point is dropped when the field is too narrow for it.
std::string fixed_field(double value, int w, int d) {
  const bool neg = std::signbit(value);
  std::string body = fixed_digits(std::fabs(value), d);
  if (d == 0) body.push_back('.');
  std::string out = (neg ? "-" : "") + body;
  if (static_cast<int>(out.size()) > w && body.size() > 1 && body[0] == '0' && body[1] == '.') {
    // A lone zero before the point is optional, except when it is the only digit.
    if (d > 0) out = (neg ? "-" : "") + body.substr(1);
  }
  return right_justify(out, w);
}

// Exponent part of Ew.d: "E+xx" up to 99, "+xxx" up to 999, empty when the
// exponent cannot be written.
std::string exponent_part(int k) {
  const int mag = k < 0 ? -k : k;
  if (mag <= 99) return signed_exponent("E", k, 2);
  if (mag <= 999) return signed_exponent("", k, 3);
  return {};
}

std::string exponent_field(double value, int w, int d) {
  const bool neg = std::signbit(value);
  const Significant s = significant_digits(std::fabs(value), d > 0 ? d : 1);
  const std::string digits = d > 0 ? s.digits : std::string();
  const std::string exp = exponent_part(s.k);
  if (exp.empty()) return stars(w);
  std::string out = std::string(neg ? "-" : "") + "0." + digits + exp;
  if (static_cast<int>(out.size()) > w) out = std::string(neg ? "-" : "") + "." + digits + exp;
  return right_justify(out, w);
}

// ---------------------------------------------------------------------------
// List-directed items, as gfortran writes them.

// d.ddd...E+xx of a finite non-negative value: n significant digits, one
// before the point, an exponent of e digits.
std::string scaled_exponent_form(double a, int n, int e) {
  const Significant s = significant_digits(a, n);
  return s.digits.substr(0, 1) + "." + s.digits.substr(1) + signed_exponent("E", s.k - 1, e);
}

// Whether a finite non-negative value is written in fixed point with d
// significant digits: zero, or a magnitude that rounds into [0.1, 10^d).
bool list_fixed(double a, int d) {
  if (a == 0.0) return true;
  const int k = significant_digits(a, d).k;
  return k >= 0 && k <= d;
}

// The fixed form with d significant digits (d - 1 decimals for zero).
std::string list_fixed_form(double a, int d) {
  const int decimals = a == 0.0 ? d - 1 : d - significant_digits(a, d).k;
  return fixed_digits(a, decimals) + (decimals == 0 ? "." : "");
}

// The G-like form of list-directed reals: with d significant digits, a value
// that is zero or whose rounded magnitude lies in [0.1, 10^d) is written in
// fixed point, right-justified in w - (e + 2) columns followed by e + 2
// blanks; any other value as d.ddd...E+xx (one digit before the point) with an
// exponent of e digits, right-justified in w columns.
std::string list_real(double value, int w, int d, int e) {
  if (!std::isfinite(value)) {
    if (std::isnan(value)) return right_justify("NaN", w);
    return right_justify(std::signbit(value) ? "-Infinity" : "Infinity", w);
  }
  const bool neg = std::signbit(value);
  const double a = std::fabs(value);
  const std::string sign = neg ? "-" : "";
  if (list_fixed(a, d)) {
    return right_justify(sign + list_fixed_form(a, d), w - (e + 2)) + std::string(static_cast<std::size_t>(e + 2), ' ');
  }
  return right_justify(sign + scaled_exponent_form(a, d, e), w);
}

// One part of a list-directed complex value. gfortran writes the parts
// without blanks, in the fixed form of list_real, or in the exponent form
// with d digits after the point (one more significant digit than a real
// item), and Infinity as "Inf".
std::string complex_part(double value, int d, int e) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
  const double a = std::fabs(value);
  const std::string sign = std::signbit(value) ? "-" : "";
  if (list_fixed(a, d)) return sign + list_fixed_form(a, d);
  return sign + scaled_exponent_form(a, d + 1, e);
}

// Field widths of gfortran's list-directed output: integer(4) in 11 columns,
// real(4) as 1PG16.9E2, real(8) as 1PG25.17E3, complex(8) as (re,im) with the
// parts stripped of blanks, right-justified in 2*25+3 columns.
constexpr int kIntWidth = 11;
constexpr int kFloatW = 16, kFloatD = 9, kFloatE = 2;
constexpr int kDoubleW = 25, kDoubleD = 17, kDoubleE = 3;

std::string list_item_text(const ListItem& item) {
  struct Visitor {
    std::string operator()(std::string_view t) const { return std::string(t); }
    std::string operator()(int v) const { return right_justify(std::to_string(v), kIntWidth); }
    std::string operator()(double v) const { return list_real(v, kDoubleW, kDoubleD, kDoubleE); }
    std::string operator()(float v) const {
      return list_real(static_cast<double>(v), kFloatW, kFloatD, kFloatE);
    }
    std::string operator()(std::complex<double> v) const {
      const std::string body = "(" + complex_part(v.real(), kDoubleD, kDoubleE) + "," +
                               complex_part(v.imag(), kDoubleD, kDoubleE) + ")";
      return right_justify(body, 2 * kDoubleW + 3);
    }
  };
  return std::visit(Visitor{}, item);
}

// ---------------------------------------------------------------------------
// Format interpretation.

struct Descriptor {
  enum Kind { kI, kF, kE, kG, kX, kSlash, kText, kGroup } kind = kX;
  int repeat = 1;
  int w = 0;
  int d = 0;
  std::string text;               // kText
  std::vector<Descriptor> group;  // kGroup
};

[[noreturn]] void bad_format(std::string_view format, const std::string& why) {
  throw std::invalid_argument("bad format " + std::string(format) + ": " + why);
}

class FormatParser {
 public:
  explicit FormatParser(std::string_view f) : f_(f) {}

  std::vector<Descriptor> parse() {
    skip_blanks();
    if (!eat('(')) bad_format(f_, "missing '('");
    std::vector<Descriptor> list = parse_list();
    skip_blanks();
    if (pos_ != f_.size()) bad_format(f_, "text after the closing ')'");
    return list;
  }

 private:
  // Items up to and including the matching ')'.
  std::vector<Descriptor> parse_list() {
    std::vector<Descriptor> list;
    for (;;) {
      skip_blanks();
      if (pos_ >= f_.size()) bad_format(f_, "missing ')'");
      const char c = f_[pos_];
      if (c == ')') {
        ++pos_;
        return list;
      }
      if (c == ',') {
        ++pos_;
        continue;
      }
      if (c == '/') {
        ++pos_;
        Descriptor dsc;
        dsc.kind = Descriptor::kSlash;
        list.push_back(dsc);
        continue;
      }
      list.push_back(parse_item());
    }
  }

  Descriptor parse_item() {
    Descriptor dsc;
    const int count = number();
    skip_blanks();
    if (pos_ >= f_.size()) bad_format(f_, "unexpected end");
    const char c = static_cast<char>(f_[pos_] | 0x20);  // lower case for letters
    if (f_[pos_] == '\'' || f_[pos_] == '"') {
      dsc.kind = Descriptor::kText;
      dsc.text = quoted();
      if (count > 0) dsc.repeat = count;
      return dsc;
    }
    if (f_[pos_] == '(') {
      ++pos_;
      dsc.kind = Descriptor::kGroup;
      dsc.group = parse_list();
      dsc.repeat = count > 0 ? count : 1;
      return dsc;
    }
    ++pos_;
    switch (c) {
      case 'x':
        dsc.kind = Descriptor::kX;
        dsc.w = count > 0 ? count : 1;
        return dsc;
      case 'i':
        dsc.kind = Descriptor::kI;
        break;
      case 'f':
        dsc.kind = Descriptor::kF;
        break;
      case 'e':
        dsc.kind = Descriptor::kE;
        break;
      case 'g':
        dsc.kind = Descriptor::kG;
        break;
      default:
        bad_format(f_, std::string("unsupported descriptor '") + f_[pos_ - 1] + "'");
    }
    dsc.repeat = count > 0 ? count : 1;
    dsc.w = number();
    if (dsc.w <= 0) bad_format(f_, "missing field width");
    if (dsc.kind != Descriptor::kI) {
      skip_blanks();
      if (!eat('.')) bad_format(f_, "missing '.d'");
      dsc.d = number();
      if (dsc.d < 0) bad_format(f_, "missing decimals");
    }
    return dsc;
  }

  // An unsigned number, or -1 when there is none.
  int number() {
    skip_blanks();
    int n = -1;
    while (pos_ < f_.size() && f_[pos_] >= '0' && f_[pos_] <= '9') {
      n = (n < 0 ? 0 : n * 10) + (f_[pos_] - '0');
      ++pos_;
    }
    return n;
  }

  std::string quoted() {
    const char q = f_[pos_++];
    std::string t;
    for (;;) {
      if (pos_ >= f_.size()) bad_format(f_, "unterminated text");
      const char c = f_[pos_++];
      if (c == q) {
        if (pos_ < f_.size() && f_[pos_] == q) {
          t.push_back(q);
          ++pos_;
          continue;
        }
        return t;
      }
      t.push_back(c);
    }
  }

  void skip_blanks() {
    while (pos_ < f_.size() && f_[pos_] == ' ') ++pos_;
  }
  bool eat(char c) {
    if (pos_ < f_.size() && f_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  std::string_view f_;
  std::size_t pos_ = 0;
};

bool has_data(const std::vector<Descriptor>& list) {
  for (const Descriptor& d : list) {
    if (d.kind == Descriptor::kI || d.kind == Descriptor::kF || d.kind == Descriptor::kE ||
        d.kind == Descriptor::kG)
      return true;
    if (d.kind == Descriptor::kGroup && has_data(d.group)) return true;
  }
  return false;
}

class FormatWriter {
 public:
  FormatWriter(std::string_view format, std::initializer_list<FormatValue> values)
      : format_(format), values_(values) {}

  std::string run(const std::vector<Descriptor>& list) {
    // Fortran format reversion: when values remain at the end of the format,
    // the record ends and the format restarts at its last top-level group
    // (or at its beginning when it has none).
    bool more = walk(list);
    if (more && next_ < values_.size()) {
      if (!has_data(list)) bad_format(format_, "values left but no data descriptor");
      std::size_t restart = 0;
      for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].kind == Descriptor::kGroup) restart = i;
      const std::vector<Descriptor> tail(list.begin() + static_cast<std::ptrdiff_t>(restart), list.end());
      while (more && next_ < values_.size()) {
        end_record();
        more = walk(tail);
      }
    }
    end_record();
    return out_;
  }

 private:
  // Returns false once a data descriptor finds no value left (output stops there).
  bool walk(const std::vector<Descriptor>& list) {
    for (const Descriptor& d : list) {
      for (int r = 0; r < d.repeat; ++r) {
        switch (d.kind) {
          case Descriptor::kX:
            pending_blanks_ += d.w;
            break;
          case Descriptor::kSlash:
            end_record();
            break;
          case Descriptor::kText:
            put(d.text);
            break;
          case Descriptor::kGroup:
            if (!walk(d.group)) return false;
            break;
          default:
            if (next_ >= values_.size()) return false;
            put(edit(d, *(values_.begin() + static_cast<std::ptrdiff_t>(next_++))));
            break;
        }
      }
    }
    return true;
  }

  std::string edit(const Descriptor& d, const FormatValue& v) {
    if (d.kind == Descriptor::kI) {
      if (const int* i = std::get_if<int>(&v)) return edit_i(*i, d.w);
      bad_format(format_, "a real value for an I descriptor");
    }
    if (std::holds_alternative<int>(v)) bad_format(format_, "an integer value for a real descriptor");
    const double x = std::get<double>(v);
    switch (d.kind) {
      case Descriptor::kF:
        return edit_f(x, d.w, d.d);
      case Descriptor::kE:
        return edit_e(x, d.w, d.d);
      default:
        return edit_g(x, d.w, d.d);
    }
  }

  // nX moves the position only: its blanks appear when something is written
  // after them, and blanks left at the end of a record are not written.
  void put(const std::string& s) {
    out_.append(static_cast<std::size_t>(pending_blanks_), ' ');
    pending_blanks_ = 0;
    out_ += s;
  }
  void end_record() {
    pending_blanks_ = 0;
    out_ += '\n';
  }

  std::string_view format_;
  std::initializer_list<FormatValue> values_;
  std::size_t next_ = 0;
  int pending_blanks_ = 0;
  std::string out_;
};

}  // namespace

// ---------------------------------------------------------------------------

std::string list_directed(std::initializer_list<ListItem> items) {
  return list_directed_of(std::span<const ListItem>(items.begin(), items.size()));
}

std::string list_directed_of(std::span<const ListItem> items) {
  // The record starts with a blank; items are separated by one blank, except
  // that two adjacent character items are written with nothing between them.
  std::string out;
  if (items.size() == 0) return out;
  bool previous_text = false;
  bool first = true;
  for (const ListItem& item : items) {
    const bool is_text = std::holds_alternative<std::string_view>(item);
    if (first || !(is_text && previous_text)) out += ' ';
    out += list_item_text(item);
    previous_text = is_text;
    first = false;
  }
  return out;
}

void list_line(std::ostream& os, std::initializer_list<ListItem> items) {
  os << list_directed(items) << '\n';
}

void list_line_of(std::ostream& os, std::span<const ListItem> items) { os << list_directed_of(items) << '\n'; }

std::string edit_i(long long value, int w) {
  return right_justify(std::to_string(value), w);
}

std::string edit_f(double value, int w, int d) {
  if (!std::isfinite(value)) return edit_infnan(value, w);
  return fixed_field(value, w, d);
}

std::string edit_e(double value, int w, int d) {
  if (!std::isfinite(value)) return edit_infnan(value, w);
  return exponent_field(value, w, d);
}

std::string edit_g(double value, int w, int d) {
  if (!std::isfinite(value)) return edit_infnan(value, w);
  if (d <= 0) return exponent_field(value, w, d);
  const double a = std::fabs(value);
  const Significant s = significant_digits(a, d);
  // Zero, or a magnitude that rounds into [0.1, 10^d): fixed point with d
  // significant digits in w - 4 columns, then 4 blanks.
  if (a == 0.0 || (s.k >= 0 && s.k <= d)) {
    if (w < 4) return stars(w);
    const int decimals = a == 0.0 ? d - 1 : d - s.k;
    const std::string f = fixed_field(value, w - 4, decimals);
    if (f.find('*') != std::string::npos) return stars(w);
    return f + "    ";
  }
  return exponent_field(value, w, d);
}

std::string format_record(std::string_view format, std::initializer_list<FormatValue> values) {
  const std::vector<Descriptor> list = FormatParser(format).parse();
  return FormatWriter(format, values).run(list);
}

void write_formatted(std::ostream& os, std::string_view format, std::initializer_list<FormatValue> values) {
  os << format_record(format, values);
}

}  // namespace support
