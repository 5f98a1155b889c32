#pragma once
// The complex global system in Yale (compressed row) storage
// (support/yale_system.hpp) and the insertion of one entry into it.
#include <complex>
#include <cstdint>
#include <vector>

#include "support/large_allocator.hpp"
#include "support/yale_system.hpp"

namespace fem {

using cplx = std::complex<double>;

using YaleSystem = support::YaleSystem;

// Adds value at (row, col), creating the entry in sorted position when absent
// (shifting the stored tail and bumping the later row starts). ja and avec
// must have room for one more entry.
void add_yale_entry(int col, int row, cplx value, int n, support::LargeVector<std::int32_t>& ia,
                       support::LargeVector<std::int32_t>& ja, support::LargeVector<cplx>& avec);

}  // namespace fem
