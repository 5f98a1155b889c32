// Insertion of one value into the compressed-row storage.
//
// This primitive defines the storage of the global system: rows one after the
// other, columns strictly increasing within a row, each (row, column) stored
// once. It works in place in the final arrays, so a new entry moves the whole
// stored tail behind it; the fast assembly (assemble_global_system.cpp) reproduces the
// arrays it builds without paying that price.
#include "fem/yale.hpp"

namespace fem {

void add_yale_entry(int col, int row, cplx value, int n, support::LargeVector<std::int32_t>& ia,
                       support::LargeVector<std::int32_t>& ja, support::LargeVector<cplx>& avec) {
  // 1-based views of the three arrays
  auto IA = [&](int i) -> std::int32_t& { return ia[static_cast<std::size_t>(i - 1)]; };
  auto JA = [&](int i) -> std::int32_t& { return ja[static_cast<std::size_t>(i - 1)]; };
  auto AV = [&](int i) -> cplx& { return avec[static_cast<std::size_t>(i - 1)]; };

  const int start = IA(row);
  const int cnt = IA(row + 1) - start;

  // An entry already stored at (row, col) just accumulates.
  int found = 0;
  for (int s = 1; s <= cnt; ++s)
    if (found == 0 && JA(start + s - 1) == col) found = s;
  if (found > 0) {
    AV(start + found - 1) += value;
    return;
  }

  // New entry: after the columns of the row that are smaller than col.
  int a = 0;
  for (int s = 1; s <= cnt; ++s)
    if (JA(start + s - 1) < col) ++a;
  const int p = start + a;

  const int top = IA(n + 1);
  for (int q = top - 1; q >= p; --q) {
    AV(q + 1) = AV(q);
    JA(q + 1) = JA(q);
  }
  AV(p) = value;
  JA(p) = col;

  for (int r = row + 1; r <= n + 1; ++r) ++IA(r);
}

}  // namespace fem
