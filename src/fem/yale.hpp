#pragma once
// The complex global system in Yale (compressed row) storage, 1-based:
// row r holds positions ia(r) .. ia(r+1)-1 of ja (columns, increasing) and
// avec (values). Vectors hold entry i at index i-1.
#include <complex>
#include <cstdint>
#include <vector>

#include "support/large_allocator.hpp"

namespace fem {

using cplx = std::complex<double>;

struct YaleSystem {
  int n = 0;                   // number of unknowns
  support::LargeVector<std::int32_t> ia;  // n+1 row starts
  support::LargeVector<std::int32_t> ja;  // column of each stored entry
  support::LargeVector<cplx> avec;        // value of each stored entry
  std::vector<cplx> rhs_m;                // right-hand side, n
  long long stored() const { return n > 0 ? static_cast<long long>(ia[static_cast<std::size_t>(n)]) - 1 : 0; }
};

// Adds value at (row, col), creating the entry in sorted position when absent
// (shifting the stored tail and bumping the later row starts). ja and avec
// must have room for one more entry.
void contribucion_yale(int col, int row, cplx value, int n, support::LargeVector<std::int32_t>& ia,
                       support::LargeVector<std::int32_t>& ja, support::LargeVector<cplx>& avec);

}  // namespace fem
