/*
 * Reads a whitespace table of per-cell layer values. The first non-blank line is the header: it
 * must name j and k once each, and its other names must be layer-record values known to
 * layer_value. Each later line becomes a Row once its width, its cell and each value pass their
 * checks, with values checked by layer_value_refusal for the run's key_model. Any failure throws
 * Failure (kStatusInput) naming the file and, when known, the line.
 */
#include "input/cell_properties.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "support/stop.hpp"

namespace input {
namespace {

// A line of 0 drops the ", line n" part, for failures that belong to no single line.
[[noreturn]] void refuse(const std::string& path, int line, const std::string& why) {
  throw support::Failure(support::kStatusInput,
                         path + (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " + why);
}

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  return w;
}

}  // namespace

CellProperties read_cell_properties(const std::string& path, const RunParameters& run) {
  // errno is cleared so that strerror reports this open's own failure, not one left over from
  // earlier.
  errno = 0;
  std::ifstream in(path);
  if (!in) refuse(path, 0, std::string("cannot open for reading (") + std::strerror(errno) + ")");
  CellProperties p;
  int j_column = -1, k_column = -1;
  std::vector<int> value_column;  // file column of each name
  std::size_t columns = 0;
  std::set<std::pair<int, int>> given;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // Stripping '\r' lets files with CRLF line ends be read.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> w = words_of(line);
    if (w.empty()) continue;
    // A columns count of 0 means no header has been read yet, so the first non-blank line is taken
    // as the header.
    if (columns == 0) {  // the header
      // A lone "#" word is dropped and "#j" becomes "j". A line holding only "#" leaves no names
      // and is refused for lacking j and k.
      if (w[0] == "#") w.erase(w.begin());
      else if (w[0][0] == '#') w[0].erase(0, 1);
      for (std::size_t c = 0; c < w.size(); ++c) {
        const std::string& name = w[c];
        const auto column = static_cast<int>(c);
        if (name == "j" || name == "k") {
          int& slot = name == "j" ? j_column : k_column;
          if (slot >= 0) refuse(path, number, "column " + std::to_string(c + 1) + ": " + name + " named twice");
          slot = column;
          continue;
        }
        if (layer_value(name) == nullptr) {
          refuse(path, number, "column " + std::to_string(c + 1) + ": \"" + name +
                                   "\" is not j, k or a value of a layer record (e.g. phi_layer_m, capa_1_0, akf)");
        }
        for (const std::string& seen : p.names)
          if (seen == name) refuse(path, number, "column " + std::to_string(c + 1) + ": " + name + " named twice");
        p.names.push_back(name);
        value_column.push_back(column);
      }
      if (j_column < 0 || k_column < 0) refuse(path, number, "the header must name the columns j and k");
      columns = w.size();
      continue;
    }
    // Once the header is read, lines starting with '#' are comments.
    if (w[0][0] == '#') continue;
    if (w.size() != columns) {
      refuse(path, number, std::to_string(w.size()) + " values where the header names " + std::to_string(columns));
    }
    // stod must consume the whole word and give a finite value, so "1.5x", "abc", "inf" and "nan"
    // are refused.
    auto number_at = [&](std::size_t c) {
      std::size_t used = 0;
      double v = 0.0;
      try {
        v = std::stod(w[c], &used);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used == 0 || used != w[c].size() || !std::isfinite(v)) {
        refuse(path, number, "column " + std::to_string(c + 1) + ": \"" + w[c] + "\" is not a number");
      }
      return v;
    };
    CellProperties::Row row;
    const double j = number_at(static_cast<std::size_t>(j_column));
    const double k = number_at(static_cast<std::size_t>(k_column));
    // The j and k values must be whole numbers inside the grid: "2.0" is taken as cell 2, while
    // "2.5" or 0 is refused.
    if (j != std::floor(j) || k != std::floor(k) || j < 1 || k < 1 || j > run.nx || k > run.ny) {
      refuse(path, number, "cell (" + w[static_cast<std::size_t>(j_column)] + "," +
                               w[static_cast<std::size_t>(k_column)] + ") is not a cell of the " +
                               std::to_string(run.nx) + " x " + std::to_string(run.ny) + " grid");
    }
    row.j = static_cast<int>(j);
    row.k = static_cast<int>(k);
    if (!given.insert({row.j, row.k}).second) {
      refuse(path, number, "cell (" + std::to_string(row.j) + "," + std::to_string(row.k) + ") given twice");
    }
    for (std::size_t n = 0; n < p.names.size(); ++n) {
      const auto c = static_cast<std::size_t>(value_column[n]);
      const double v = number_at(c);
      // An empty reason means the value is accepted. A value the chosen model does not use is
      // never refused.
      const std::string why = layer_value_refusal(p.names[n], v, run.key_model);
      if (!why.empty()) refuse(path, number, "column " + std::to_string(c + 1) + ": " + p.names[n] + " = " + w[c] +
                                                 " refused: " + why);
      row.values.push_back(v);
    }
    p.rows.push_back(std::move(row));
  }
  // A file with only blank lines has no header and is refused.
  if (columns == 0) refuse(path, 0, "holds no header (a line naming the columns j, k and the values)");
  return p;
}

}  // namespace input
