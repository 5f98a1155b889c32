#pragma once
// A complex sparse system in Yale (compressed row) storage, 1-based: row r
// holds positions ia(r) .. ia(r+1)-1 of ja (columns, increasing) and avec
// (values). Vectors hold entry i at index i-1. The finite-element layer
// assembles it and the sparse solver reads it; neither owns the other.
#include <complex>
#include <cstdint>
#include <vector>

#include "support/large_allocator.hpp"

namespace support {

struct YaleSystem {
  using cplx = std::complex<double>;
  int n = 0;                        // number of unknowns
  LargeVector<std::int32_t> ia;     // n+1 row starts
  LargeVector<std::int32_t> ja;     // column of each stored entry
  LargeVector<cplx> avec;           // value of each stored entry
  std::vector<cplx> rhs_m;          // right-hand side, n
  long long stored() const { return n > 0 ? static_cast<long long>(ia[static_cast<std::size_t>(n)]) - 1 : 0; }
};

}  // namespace support
