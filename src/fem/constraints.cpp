// Symmetric elimination of prescribed unknowns.
//
// Two passes over the stored rows. The first moves the columns of the
// prescribed unknowns of every free row to its right-hand side and clears
// them; the second clears the prescribed rows except their diagonal d and sets
// their right-hand side to d g. Clearing both the row and the column keeps a
// complex-symmetric matrix symmetric, which lets the solver use the symmetric
// factorization; clearing one side only would be exact for zero values but
// drop the coupling A_FP g for non-zero ones.
#include "fem/constraints.hpp"

#include <stdexcept>
#include <string>

namespace fem {
namespace {
inline std::size_t sz(long long i) { return static_cast<std::size_t>(i); }

// slot[u] = 1 + position in the list of prescribed unknown u, 0 if free;
// checks the list.
std::vector<std::int32_t> prescribed_slots(const Prescribed& prescribed, int n) {
  if (prescribed.unknowns.size() != prescribed.values.size())
    throw std::invalid_argument("prescribed unknowns and values differ in number");
  std::vector<std::int32_t> slot(sz(n) + 1, 0);
  std::int32_t previous = 0;
  for (std::size_t p = 0; p < prescribed.unknowns.size(); ++p) {
    const std::int32_t u = prescribed.unknowns[p];
    if (u < 1 || u > n)
      throw std::invalid_argument("prescribed unknown " + std::to_string(u) + " outside 1.." + std::to_string(n));
    if (u <= previous)
      throw std::invalid_argument("prescribed unknowns not increasing at " + std::to_string(u));
    previous = u;
    slot[sz(u)] = static_cast<std::int32_t>(p) + 1;
  }
  return slot;
}

[[noreturn]] void no_diagonal(int r) {
  throw std::invalid_argument("prescribed unknown " + std::to_string(r) + " has no stored diagonal");
}
}  // namespace

void eliminate_prescribed(const Prescribed& prescribed, YaleSystem& system) {
  const int n = system.n;
  const std::vector<std::int32_t> slot = prescribed_slots(prescribed, n);
  const cplx zero(0.0, 0.0);
  for (int r = 1; r <= n; ++r) {
    const std::int32_t begin = system.ia[sz(r) - 1] - 1;
    const std::int32_t end = system.ia[sz(r)] - 1;
    if (slot[sz(r)] != 0) {
      const cplx g = prescribed.values[sz(slot[sz(r)]) - 1];
      bool has_diagonal = false;
      for (std::int32_t q = begin; q < end; ++q) {
        if (system.ja[sz(q)] == r) {
          has_diagonal = true;
          system.rhs_m[sz(r) - 1] = system.avec[sz(q)] * g;
        } else {
          system.avec[sz(q)] = zero;
        }
      }
      if (!has_diagonal) no_diagonal(r);
      continue;
    }
    cplx moved = zero;
    for (std::int32_t q = begin; q < end; ++q) {
      const std::int32_t s = slot[sz(system.ja[sz(q)])];
      if (s == 0) continue;
      moved += system.avec[sz(q)] * prescribed.values[sz(s) - 1];
      system.avec[sz(q)] = zero;
    }
    system.rhs_m[sz(r) - 1] -= moved;
  }
}

std::vector<cplx> prescribed_load(const Prescribed& prescribed, const YaleSystem& system) {
  const int n = system.n;
  const std::vector<std::int32_t> slot = prescribed_slots(prescribed, n);
  const cplx zero(0.0, 0.0);
  std::vector<cplx> rhs(sz(n), zero);
  for (int r = 1; r <= n; ++r) {
    const std::int32_t begin = system.ia[sz(r) - 1] - 1;
    const std::int32_t end = system.ia[sz(r)] - 1;
    if (slot[sz(r)] != 0) {
      bool has_diagonal = false;
      for (std::int32_t q = begin; q < end; ++q)
        if (system.ja[sz(q)] == r) {
          has_diagonal = true;
          rhs[sz(r) - 1] = system.avec[sz(q)] * prescribed.values[sz(slot[sz(r)]) - 1];
        }
      if (!has_diagonal) no_diagonal(r);
      continue;
    }
    cplx moved = zero;
    for (std::int32_t q = begin; q < end; ++q) {
      const std::int32_t s = slot[sz(system.ja[sz(q)])];
      if (s != 0) moved += system.avec[sz(q)] * prescribed.values[sz(s) - 1];
    }
    rhs[sz(r) - 1] = zero - moved;
  }
  return rhs;
}

}  // namespace fem
