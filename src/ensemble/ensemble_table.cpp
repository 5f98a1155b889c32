/*
 * Writes an ensemble table: a first comment line naming the program and the data file, the
 * heading's further lines, and a last '#' line naming the columns. Then comes one row per
 * frequency, with four numbers per quantity.
 */
#include "ensemble/ensemble_table.hpp"

#include <cstdio>

namespace ensemble {

std::vector<std::string> column_names(const std::vector<driver::EnsembleQuantity>& quantities) {
  // The frequency comes first, then per quantity the four names in the order the rows write a
  // Spread: for quantities a and b, frec(Hz) mean_a std_a min_a max_a mean_b std_b min_b max_b.
  std::vector<std::string> names{"frec(Hz)"};
  for (const driver::EnsembleQuantity& q : quantities)
    for (const char* statistic : {"mean_", "std_", "min_", "max_"}) names.push_back(statistic + q.name);
  return names;
}

void write_ensemble_table(std::ostream& out, const TableHeading& heading,
                          const std::vector<driver::EnsembleQuantity>& quantities, const EnsembleStatistics& e) {
  std::string name = heading.data_label;  // one line, whatever the file name holds
  // Any control byte below 0x20, a newline included, becomes '?', so the label cannot break the
  // first line.
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  // the first line as in the results tables, which the pictures read
  out << "# " << heading.program << ", data file: " << name << '\n';
  for (const std::string& line : heading.lines) out << "# " << line << '\n';
  out << '#';
  for (const std::string& column : column_names(quantities)) out << ' ' << column;
  out << '\n';
  // "%.17g" of a double takes at most 24 characters, and 25 with the leading blank, well within
  // 40.
  char buf[40];
  for (std::size_t f = 0; f < e.frec.size(); ++f) {
    std::snprintf(buf, sizeof buf, "%.17g", e.frec[f]);
    out << buf;
    for (const Spread& s : e.spread[f]) {
      for (double v : {s.mean, s.std_dev, s.min, s.max}) {
        std::snprintf(buf, sizeof buf, " %.17g", v);
        out << buf;
      }
    }
    out << '\n';
  }
}

}  // namespace ensemble
