/*
 * Reads back the tables a realization wrote and cuts each quantity's curve out of them. read_table
 * parses a whitespace table under its '#' header, and column_of finds a column by name.
 * read_realization reads each file once, selects rows, derives the values and checks that every
 * quantity has the first quantity's frequencies. Every refusal throws support::Failure with
 * kStatusInput and names the file.
 */
#include "ensemble/realization_tables.hpp"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "support/stop.hpp"

namespace ensemble {
namespace {

// A table as written: the names of its columns and its rows of numbers.
struct Table {
  std::vector<std::string> names;
  std::vector<std::vector<double>> rows;
};

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

[[noreturn]] void refuse(const std::string& message) { throw support::Failure(support::kStatusInput, message); }

// A number as the programs write it ("%.17g": "inf" and "nan" included).
bool number_of(const std::string& word, double& v) {
  char* end = nullptr;
  // strtod takes "inf" and "nan". The whole word must be used up, so "1.5x" is refused.
  v = std::strtod(word.c_str(), &end);
  return !word.empty() && end == word.c_str() + word.size();
}

Table read_table(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) refuse(path.string() + ": cannot be read (the realization wrote no such table)");
  Table t;
  int line_number = 0;
  for (std::string line; std::getline(in, line);) {
    ++line_number;
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    if (line[first] == '#') {
      // Only '#' lines before the first row set the header, and the last of them wins; later ones
      // are skipped.
      if (t.rows.empty()) t.names = words_of(line.substr(first + 1));
      continue;
    }
    const std::vector<std::string> words = words_of(line);
    // A row before any '#' line meets an empty header and is refused here.
    if (words.size() != t.names.size()) {
      refuse(path.string() + ", line " + std::to_string(line_number) + ": " + std::to_string(words.size()) +
             " values where the header names " + std::to_string(t.names.size()) + " columns");
    }
    std::vector<double> row(words.size());
    for (std::size_t c = 0; c < words.size(); ++c) {
      if (!number_of(words[c], row[c])) {
        refuse(path.string() + ", line " + std::to_string(line_number) + ", column " + std::to_string(c + 1) + ": \"" +
               words[c].substr(0, 40) + "\" is not a number");
      }
    }
    t.rows.push_back(std::move(row));
  }
  // A file with only comments or blank lines is refused as well.
  if (t.rows.empty()) refuse(path.string() + ": no row");
  return t;
}

std::size_t column_of(const Table& t, const std::filesystem::path& path, const std::string& name) {
  for (std::size_t c = 0; c < t.names.size(); ++c)
    if (t.names[c] == name) return c;
  // refuse never returns, so no value follows it.
  refuse(path.string() + ": no column " + name + " in its header");
}

}  // namespace

RealizationCurves read_realization(const std::filesystem::path& folder,
                                   const std::vector<driver::EnsembleQuantity>& quantities) {
  std::map<std::string, Table> tables;  // each read once
  RealizationCurves curves;
  for (const driver::EnsembleQuantity& q : quantities) {
    const std::filesystem::path path = folder / q.file;
    auto it = tables.find(q.file);
    // The map holds each table by file name, so quantities from the same file read it once.
    if (it == tables.end()) it = tables.emplace(q.file, read_table(path)).first;
    const Table& t = it->second;
    const std::size_t column = column_of(t, path, q.column);
    // 0 when the option is unset; the index is only used when the matching name is set.
    const std::size_t over = q.over_column.empty() ? 0 : column_of(t, path, q.over_column);
    const std::size_t select = q.row_column.empty() ? 0 : column_of(t, path, q.row_column);
    Curve c;
    for (const std::vector<double>& row : t.rows) {
      // With a row column, a row is kept only when its value there equals row_value exactly.
      if (!q.row_column.empty() && row[select] != q.row_value) continue;
      // The first column is taken as the frequency.
      c.frec.push_back(row[0]);
      // With an over column, the value is 1000 times the ratio: 2 over 500 gives 4.
      c.value.push_back(q.over_column.empty() ? row[column] : 1000.0 * row[column] / row[over]);
    }
    // The first curve sets the frequencies, and each later one must match them exactly, value by
    // value.
    if (!curves.empty() && c.frec != curves.front().frec) {
      refuse(path.string() + ": the frequencies of " + q.name + " are not those of " + quantities.front().name +
             " in " + (folder / quantities.front().file).string());
    }
    curves.push_back(std::move(c));
  }
  return curves;
}

}  // namespace ensemble
