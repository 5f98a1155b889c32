#pragma once
// Sparse direct solve of the assembled complex system.
#include <complex>
#include <vector>

#include "fem/yale.hpp"

namespace driver {

struct SolveOutcome {
  enum class Status { Ok, OrderingFailed, FactorizationFailed };
  Status status = Status::Ok;
  long long flag = 0;     // library error code (0 on success)
  long long storage = 0;  // storage figure reported on failure ("ESP="), 0 if none
  bool symmetric = false; // the symmetric (LDL^T) factorization was used
};

// Solves system.avec * z = system.rhs_m; z in the global numbering.
// Never returns Ok with a non-finite entry in z.
SolveOutcome solve_sparse(const fem::YaleSystem& system, std::vector<std::complex<double>>& z);

}  // namespace driver
