#pragma once
// Comparing two outputs of the programs (a trace, a result file) that may
// differ only by the rounding of the sparse solver: text and integers must
// match exactly; a real may differ by `relative` of its own size, or of the
// largest value of its column (result files) or line (the trace) for values
// that are small beside their neighbours, plus one unit of its last printed
// digit (a five-digit field may round the other way). The processor time of
// a run ("running time=") is never compared.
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
#include <string>
#include <vector>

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
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!a[i].is_real || !b[i].is_real) {
        if (a[i].text != b[i].text) return at;
        continue;
      }
      if (solve_free) {
        if (std::fabs(a[i].value - b[i].value) > kSolveFreeRelative * std::fabs(a[i].value)) return at;
        continue;
      }
      const double scale = trace ? line_max : column_max[i];
      const double allowed =
          relative * std::max({std::fabs(a[i].value), std::fabs(b[i].value), scale}) + a[i].last_digit;
      if (std::fabs(a[i].value - b[i].value) > allowed) return at;
    }
  }
  return "";
}

}  // namespace testing_support
