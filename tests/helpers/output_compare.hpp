#pragma once
// Comparing two outputs of the programs (a trace, a result file) that may
// differ only by the rounding of the sparse solver: text and integers must
// match exactly; a real may differ by `relative` of its own size, or of the
// largest value of its column (result files) or line (the trace) for values
// that are small beside their neighbours, plus one unit of its last printed
// digit (a five-digit field may round the other way). The processor time of
// a run ("running time=") is never compared.
//
// `relative` is the relative error of a modulus between the two solves
// (kBetweenSolves, solve_tolerance.hpp, for two accepted solves of a test
// sample). What is read off a modulus M = Re M + i Im M amplifies it, and the
// readings named by their label (trace) or column name (tables) are allowed
// what that relative error of M gives them, to first order:
//  - a part of M alone (Im(p33), Re_mu): relative |M| (its partner part found
//    under the same label with Re and Im exchanged);
//  - 1000/Q = 1000 Im M / Re M: with t = Im M / Re M, a change of at most
//    relative |M| in each part moves it by 1000 relative (1 + |t|) sqrt(1 + t^2);
//  - Q = Re M / Im M: likewise relative (1 + |Q|) sqrt(1 + Q^2);
//  - a check of the moduli (reciprocity, energy balance, passivity: a
//    difference of moduli over their size, rounding when the run is sound):
//    `relative` itself.
// Neither 1000/Q nor Q is compared with the other values of its line or
// column: a 1000/Q printed beside a modulus of 1e10 Pa keeps its own bound.
//
// The values of the trace that the solve does not touch (every line before
// the number of unknowns is printed, and the plane-wave velocities and
// attenuations "vp1 = ... atp1 = ...", wherever they appear) are computed the
// same way in every build: they are held to kSolveFreeRelative of their own
// size alone, so that a change of a small attenuation next to a large
// velocity on the same line is caught.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/solve_tolerance.hpp"
#include "helpers/text_lines.hpp"

namespace testing_support {

// Relative difference allowed for the values that do not depend on the solve.
inline constexpr double kSolveFreeRelative = 1e-12;

namespace output_compare_detail {

struct Token {
  std::string text;
  bool is_real = false;  // a finite number with a decimal point or an exponent
  double value = 0.0;
  double last_digit = 0.0;  // the value of one unit in its last printed digit
};

inline Token make_token(const std::string& t) {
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
inline std::vector<Token> tokens_of(const std::string& line) {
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

// A plane-wave line of the trace: " vp2 = ... m/s atp2 = ...", " vs1 = ...".
inline bool plane_wave_line(const std::vector<Token>& t) {
  if (t.size() < 2 || t[1].text != "=" || t[0].text.size() != 3) return false;
  const std::string& w = t[0].text;
  return w[0] == 'v' && (w[1] == 'p' || w[1] == 's') && w[2] >= '0' && w[2] <= '9';
}

// What a real read off the solve is, for the rounding it may carry.
enum class Reading { Plain, ModulusPart, InverseQ, Q, Check };

struct ReadingOf {
  Reading kind = Reading::Plain;
  double partner = 0.0;  // ModulusPart: the other part of the modulus, from the expected output
};

// The bound of the change of a reading `value` when its modulus moves by
// `relative` of its size (the header of this file).
inline double reading_allowance(const ReadingOf& r, double value, double relative) {
  switch (r.kind) {
    case Reading::Plain: return 0.0;
    case Reading::ModulusPart: return relative * std::hypot(value, r.partner);
    case Reading::InverseQ: {
      const double t = value / 1000.0;
      return 1000.0 * relative * (1.0 + std::fabs(t)) * std::sqrt(1.0 + t * t);
    }
    case Reading::Q: return relative * (1.0 + std::fabs(value)) * std::sqrt(1.0 + value * value);
    case Reading::Check: return relative;
  }
  return 0.0;
}

// The words of a trace line before its first real ("from deltavol1 Im p33 FE
// mstar =": the separators are dropped).
inline std::string label_of(const std::vector<Token>& t) {
  std::string l;
  for (const Token& k : t) {
    if (k.is_real) break;
    l += k.text + " ";
  }
  return l;
}

inline bool has_word(const std::vector<Token>& t, const std::string& word) {
  for (const Token& k : t) {
    if (k.is_real) break;
    if (k.text == word) return true;
  }
  return false;
}

inline bool has_word_starting(const std::vector<Token>& t, const std::string& prefix) {
  for (const Token& k : t) {
    if (k.is_real) break;
    if (k.text.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The label with its word Re and Im exchanged.
inline std::string other_part(const std::vector<Token>& t) {
  std::string l;
  for (const Token& k : t) {
    if (k.is_real) break;
    l += (k.text == "Re" ? "Im" : k.text == "Im" ? "Re" : k.text) + " ";
  }
  return l;
}

// The first real of each labelled line of the expected trace: label -> (line, value).
using LabelledValues = std::map<std::string, std::vector<std::pair<std::size_t, double>>>;

// The readings of the reals of line n of a trace; the partner part of a
// modulus is the one printed nearest to it (a sweep prints every label once
// per frequency).
inline std::vector<ReadingOf> trace_readings(const std::vector<Token>& t, std::size_t n,
                                             const LabelledValues& first_real) {
  std::vector<ReadingOf> r(t.size());
  std::size_t last = t.size();
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i].is_real) last = i;
  if (last == t.size()) return r;
  if (has_word(t, "reciprocity") || has_word(t, "energy") || has_word(t, "passivity")) {
    for (std::size_t i = 0; i < t.size(); ++i)
      if (t[i].is_real) r[i].kind = Reading::Check;
    return r;
  }
  if (has_word_starting(t, "1000/Q")) {
    r[last].kind = Reading::InverseQ;
  } else if (has_word(t, "Q")) {
    r[last].kind = Reading::Q;
  } else if (has_word(t, "Re") != has_word(t, "Im")) {
    // one part of a modulus alone on its line (with both, the line's largest
    // value is the modulus's size)
    if (const auto it = first_real.find(other_part(t)); it != first_real.end()) {
      std::size_t distance = static_cast<std::size_t>(-1);
      for (const auto& [line, value] : it->second) {
        const std::size_t d = line > n ? line - n : n - line;
        if (d < distance) {
          distance = d;
          r[last] = {Reading::ModulusPart, value};
        }
      }
    }
  }
  return r;
}

// The column names of a result table: its last comment line ("# frec(Hz)
// Re_p33_deltavol1(Pa) ... 1000/Q_deltavol1 Q_deltavol1"), units dropped; the
// tables written without one are named here.
inline std::vector<std::string> column_names(const std::string& name, const std::vector<std::string>& lines) {
  if (name == "fort.18") return {"frec", "Re_M", "Im_M"};  // comptest_mass: the modulus per frequency
  std::vector<std::string> names;
  for (const std::string& l : lines) {
    if (l.empty() || l[0] != '#') continue;
    names.clear();
    std::istringstream in(l.substr(1));
    for (std::string n; in >> n;) names.push_back(n.substr(0, n.find('(')));
  }
  return names;
}

// The readings of the columns of a result table, the partner part taken from
// the row `row` of the expected output.
inline std::vector<ReadingOf> column_readings(const std::vector<std::string>& names, const std::vector<Token>& row) {
  std::vector<ReadingOf> r(row.size());
  for (std::size_t c = 0; c < row.size() && c < names.size(); ++c) {
    const std::string& n = names[c];
    if (n.rfind("1000/Q", 0) == 0) {
      r[c].kind = Reading::InverseQ;
    } else if (n == "Q" || n.rfind("Q_", 0) == 0) {
      r[c].kind = Reading::Q;
    } else if (n == "reciprocity" || n == "energy_balance" || n == "passivity") {
      r[c].kind = Reading::Check;
    } else if (n.rfind("Re_", 0) == 0 || n.rfind("Im_", 0) == 0) {
      const std::string other = (n[0] == 'R' ? "Im_" : "Re_") + n.substr(3);
      for (std::size_t p = 0; p < names.size() && p < row.size(); ++p)
        if (names[p] == other && row[p].is_real) r[c] = {Reading::ModulusPart, row[p].value};
    }
  }
  return r;
}

}  // namespace output_compare_detail

// The first difference between the expected and the produced text of the
// output `name` ("trace.txt" compares line by line), or an empty string.
inline std::string output_difference(const std::string& name, const std::string& expected,
                                     const std::string& produced, double relative) {
  using namespace output_compare_detail;
  const bool trace = name == "trace.txt";
  const std::vector<std::string> want = lines_of(expected);
  const std::vector<std::string> got = lines_of(produced);
  if (want.size() != got.size()) {
    return name + ": " + std::to_string(got.size()) + " lines, expected " + std::to_string(want.size());
  }
  // Largest magnitude per column (result files) for the absolute floor.
  std::vector<double> column_max;
  for (const std::string& l : want) {
    const std::vector<Token> t = tokens_of(l);
    if (column_max.size() < t.size()) column_max.resize(t.size(), 0.0);
    for (std::size_t i = 0; i < t.size(); ++i)
      if (t[i].is_real) column_max[i] = std::max(column_max[i], std::fabs(t[i].value));
  }
  // the first real of each labelled line of the expected trace (the partner
  // parts of the moduli), and the column names of a table
  LabelledValues first_real;
  if (trace) {
    for (std::size_t n = 0; n < want.size(); ++n) {
      const std::vector<Token> t = tokens_of(want[n]);
      for (const Token& k : t)
        if (k.is_real) {
          first_real[label_of(t)].emplace_back(n, k.value);
          break;
        }
    }
  }
  const std::vector<std::string> names = trace ? std::vector<std::string>{} : column_names(name, want);
  bool solved = false;  // the trace has reached the solve
  for (std::size_t n = 0; n < want.size(); ++n) {
    if (want[n].find("running time=") != std::string::npos) continue;
    if (want[n].find("number of unknowns") != std::string::npos) solved = true;
    const std::vector<Token> a = tokens_of(want[n]);
    const std::vector<Token> b = tokens_of(got[n]);
    const std::string at = name + ", line " + std::to_string(n + 1) + ": \"" + got[n] + "\", expected \"" +
                           want[n] + "\"";
    if (a.size() != b.size()) return at;
    double line_max = 0.0;
    for (const Token& t : a)
      if (t.is_real) line_max = std::max(line_max, std::fabs(t.value));
    const bool solve_free = trace && (!solved || plane_wave_line(a));
    const std::vector<ReadingOf> readings = trace ? trace_readings(a, n, first_real) : column_readings(names, a);
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!a[i].is_real || !b[i].is_real) {
        if (a[i].text != b[i].text) return at;
        continue;
      }
      if (solve_free) {
        if (std::fabs(a[i].value - b[i].value) > kSolveFreeRelative * std::fabs(a[i].value)) return at;
        continue;
      }
      const ReadingOf& reading = readings[i];
      // a ratio of the parts of a modulus is held to its own bound, not to its neighbours
      const bool ratio = reading.kind == Reading::InverseQ || reading.kind == Reading::Q ||
                         reading.kind == Reading::Check;
      const double scale = ratio ? 0.0 : trace ? line_max : column_max[i];
      const double allowed = relative * std::max({std::fabs(a[i].value), std::fabs(b[i].value), scale}) +
                             reading_allowance(reading, a[i].value, relative) + a[i].last_digit;
      if (std::fabs(a[i].value - b[i].value) > allowed) return at;
    }
  }
  return "";
}

}  // namespace testing_support
