#pragma once
// The lines of a text (a trace, a result file), without their end-of-line
// characters: what most tests compare.
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace testing_support
