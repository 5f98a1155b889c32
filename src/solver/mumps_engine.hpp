#pragma once
// The MUMPS instance of one precision as the rungs of the ladder use it: its
// work space, the library defaults the rungs switch between, and its four
// phases (analysis of the pattern, factorization of the values, solution,
// and the check that the factors are clean). Every call goes through
// Mumps::run (mumps_instance.hpp).
#include <algorithm>
#include <climits>
#include <complex>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#include "solver/dense_vectors.hpp"
#include "solver/mumps_instance.hpp"
#include "solver/reduced_system.hpp"
#include "solver/workspace.hpp"

namespace solver {

// A pivot whose row and column fall below this fraction of the norm of the
// (scaled) matrix counts as null. The rounding left in the pivot of an exactly
// singular symmetric system measured 1e-14 to 1e-13 of the norm on grids of a
// few thousand unknowns. The weakest physical control of these systems,
// friction against the fluid modes that store no elastic energy (omega h^2 f
// against the fluid modulus m), is about 1e-5 of it for the example samples at
// 10 Hz and stays above 1e-10 down to 1 Hz on the finest grid; such a system
// is taken for singular only when that ratio falls below about 1e-12.
inline constexpr double kNullPivotThreshold = 1e-13;

template <class Struc>
struct Engine {
  using Complex = typename Precision<Struc>::Complex;
  using Real = typename Precision<Struc>::Real;
  Workspace<Complex> workspace;  // declared before mumps: outlives the instance that works in it
  std::unique_ptr<Mumps<Struc>> mumps;
  std::vector<Complex> values;  // single precision only
  Real threshold = 0;           // the library's default relative pivot threshold, CNTL(1)
  MUMPS_INT scaling = 0;        // and scaling option, ICNTL(8)
  MUMPS_INT relaxation = 0;     // percentage of room for delayed pivots, ICNTL(14)

  void reset() {
    mumps.reset();
    workspace.release();
    values = {};
  }
  // Gives up the factors (the work space goes to the process's reserve);
  // the instance keeps its analysis for the next factorization.
  void release_factors() {
    workspace.release();
    values = {};
  }
  // the values of t rounded to this precision
  Complex* rounded(const Triplets& t) {
    values.resize(t.size());
    for (std::size_t k = 0; k < t.size(); ++k) {
      values[k] = Complex{static_cast<Real>(t.a[k].r), static_cast<Real>(t.a[k].i)};
    }
    return values.data();
  }
};

// The engines of both precisions. One holds factors at a time: a rung
// releases the other before it factorizes.
struct Engines {
  Engine<CMUMPS_STRUC_C> single_precision;
  Engine<ZMUMPS_STRUC_C> double_precision;
  void reset() {
    single_precision.reset();
    double_precision.reset();
  }
  void release_factors() {
    single_precision.release_factors();
    double_precision.release_factors();
  }
};

// Creates the instance and runs the analysis (job 1) of the pattern of t,
// with the values a, in the pivot order perm (empty: the library's
// approximate minimum degree). Returns INFOG(1).
template <class Struc>
MUMPS_INT analyse_pattern(Engine<Struc>& e, bool symmetric, int nr, Triplets& t,
                          typename Precision<Struc>::Complex* a, std::vector<MUMPS_INT>& perm) {
  e.mumps.reset();
  e.mumps = std::make_unique<Mumps<Struc>>(symmetric ? 2 : 0);
  Mumps<Struc>& m = *e.mumps;
  if (m.infog(1) < 0) return m.infog(1);
  e.threshold = m.cntl(1);
  e.scaling = m.icntl(8);
  e.relaxation = m.icntl(14);
  m.icntl(1) = -1;  // quiet: the standard output is the program trace
  m.icntl(2) = -1;
  m.icntl(3) = -1;
  m.icntl(4) = 0;
  m.icntl(5) = 0;   // assembled matrix,
  m.icntl(18) = 0;  // centralized on the host
  m.icntl(20) = 0;  // dense right-hand side,
  m.icntl(21) = 0;  // centralized solution
  m.icntl(7) = perm.empty() ? 0 : 1;  // the given pivot order, else approximate minimum degree
  m.icntl(24) = 1;  // detect null pivots (INFOG(28))
  m.cntl(3) = static_cast<typename Precision<Struc>::Real>(kNullPivotThreshold);

  Struc& id = m.id();
  id.n = nr;
  id.nnz = static_cast<MUMPS_INT8>(t.size());
  id.nz = t.size() <= static_cast<std::size_t>(INT_MAX) ? static_cast<MUMPS_INT>(t.size()) : 0;
  id.irn = t.irn.data();
  id.jcn = t.jcn.data();
  id.a = a;
  id.perm_in = perm.empty() ? nullptr : perm.data();
  return m.run(1);
}

enum class Pivoting { None, Threshold };

// Numerical factorization (job 2) of the values a, with or without threshold
// pivoting and scaling, in a work space sized by workspace_entries
// (workspace.hpp), the rule every process of the run follows for its share.
// A work space found too small is enlarged and the factorization repeated.
// Returns INFOG(1).
template <class Struc>
MUMPS_INT factorize_values(Engine<Struc>& e, typename Precision<Struc>::Complex* a, Pivoting pivoting) {
  Mumps<Struc>& m = *e.mumps;
  Struc& id = m.id();
  id.a = a;
  m.cntl(1) = pivoting == Pivoting::None ? 0 : e.threshold;
  m.icntl(8) = pivoting == Pivoting::None ? 0 : e.scaling;
  WorkspaceRequest request{.pivoting = pivoting == Pivoting::Threshold, .relaxation = e.relaxation, .attempt = 0};
  long long size = 0;
  MUMPS_INT info = 0;
  for (;; ++request.attempt) {
    size = workspace_entries(request, mumps_count(id.info[7]), size, mumps_count(m.infog(2)));
    e.workspace.map(size);  // when it cannot be mapped, MUMPS allocates its own
    e.workspace.lend_to(id);
    info = m.run(2, request);
    if ((info != -8 && info != -9) || request.attempt == kWorkspaceAttempts - 1) break;
    m.icntl(14) *= 2;  // when MUMPS allocates the work space itself
  }
  e.workspace.settle();
  return info;
}

// The factorization succeeded and met no null pivot.
template <class Struc>
bool clean(const Mumps<Struc>& m) {
  return m.infog(1) >= 0 && m.infog(28) == 0;
}

// x = A^-1 b for every column of b with the factors (job 3): double
// precision, or single precision with each column scaled to unit norm before
// it is rounded, so that a small residual neither underflows nor loses
// digits. Returns INFOG(1).
template <class Struc>
MUMPS_INT solve_with(Engine<Struc>& e, const Columns& b, Columns& x) {
  using Complex = typename Precision<Struc>::Complex;
  using Real = typename Precision<Struc>::Real;
  constexpr bool rounded = std::is_same_v<Real, float>;
  const std::size_t n = b.empty() ? 0 : b[0].size();
  std::vector<double> scale(b.size(), 1.0);
  std::vector<Complex> w(n * b.size());
  for (std::size_t c = 0; c < b.size(); ++c) {
    if (rounded) scale[c] = norm_inf(b[c]) > 0.0 ? norm_inf(b[c]) : 1.0;
    for (std::size_t i = 0; i < n; ++i) {
      const cplx v = b[c][i] / scale[c];
      w[c * n + i] = Complex{static_cast<Real>(v.real()), static_cast<Real>(v.imag())};
    }
  }
  Struc& id = e.mumps->id();
  id.rhs = w.data();
  id.nrhs = static_cast<MUMPS_INT>(b.size());
  id.lrhs = static_cast<MUMPS_INT>(n);
  const MUMPS_INT info = e.mumps->run(3);
  id.rhs = nullptr;
  x.resize(b.size());
  for (std::size_t c = 0; c < b.size(); ++c) {
    x[c].resize(n);
    for (std::size_t i = 0; i < n; ++i) x[c][i] = scale[c] * cplx(w[c * n + i].r, w[c * n + i].i);
  }
  return info;
}

}  // namespace solver
