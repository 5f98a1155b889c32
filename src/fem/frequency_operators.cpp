/*
 * Assembles the frequency-independent parts K, R and, with inertia, M once on the mesh's Yale
 * pattern. system then builds the matrix of any frequency entry by entry, without assembling
 * again. apply multiplies one stored operator by a complex vector, and apply_all multiplies all
 * three by a real vector. ia_ and ja_ are copies of the pattern, 1-based as the pattern is.
 */
#include "fem/frequency_operators.hpp"

#include <stdexcept>

#include "fem/local_sys.hpp"

namespace fem {

FrequencyOperators::FrequencyOperators(const Mesh& mesh, bool inertia)
    : n_(static_cast<int>(mesh.unknowns())), h_(mesh.h()), inertia_(inertia) {
  const YalePattern pattern = build_yale_pattern(mesh.xnod());
  ia_.assign(pattern.ia.begin(), pattern.ia.end());
  ja_.assign(pattern.ja.begin(), pattern.ja.end());
  const std::size_t stored = ja_.size();
  k_.assign(stored, 0.0);
  r_.assign(stored, 0.0);
  // Without inertia m_ stays empty. apply then treats an empty value vector as a zero operator.
  if (inertia_) m_.assign(stored, 0.0);
  const DofMap& xnod = mesh.xnod();
  ElementTables t;
  // j outer, k inner, as the assembly of one frequency sums its cells
  for (int j = 1; j <= mesh.nx(); ++j) {
    for (int k = 1; k <= mesh.ny(); ++k) {
      element_tables(cell_coefficients(j, k, mesh.elastic(), mesh.inertial()), t, inertia_, mesh.sizes().size(j, k),
                     h_);
      const int ne = (k - 1) * mesh.nx() + j;
      // Each cell has 20 local unknowns. Every pair is added at its pattern position, so entries
      // shared between cells are summed.
      for (int l = 1; l <= 20; ++l) {
        for (int m = 1; m <= 20; ++m) {
          const std::size_t at = pattern.position(xnod, ne, l, m);
          k_[at] += t.K(l, m);
          r_[at] += t.R(l, m);
          if (inertia_) m_[at] += t.M(l, m);
        }
      }
    }
  }
}

void FrequencyOperators::apply(const std::vector<double>& values, const std::vector<cplx>& x,
                               std::vector<cplx>& y) const {
  if (x.size() != static_cast<std::size_t>(n_)) throw std::invalid_argument("operator applied to a wrong length");
  y.assign(static_cast<std::size_t>(n_), cplx(0.0, 0.0));
  // An empty operator gives y = 0 of length n.
  if (values.empty()) return;  // no mass
  for (int row = 0; row < n_; ++row) {
    cplx sum(0.0, 0.0);
    const auto begin = static_cast<std::size_t>(ia_[static_cast<std::size_t>(row)] - 1);
    const auto end = static_cast<std::size_t>(ia_[static_cast<std::size_t>(row) + 1] - 1);
    // ja_ is 1-based, so the column index is shifted by one.
    for (std::size_t p = begin; p < end; ++p) sum += values[p] * x[static_cast<std::size_t>(ja_[p] - 1)];
    y[static_cast<std::size_t>(row)] = sum;
  }
}

void FrequencyOperators::apply_all(const double* x, double* kx, double* rx, double* mx) const {
  const bool mass = !m_.empty();
  for (int row = 0; row < n_; ++row) {
    double k = 0.0, r = 0.0, m = 0.0;
    const auto begin = static_cast<std::size_t>(ia_[static_cast<std::size_t>(row)] - 1);
    const auto end = static_cast<std::size_t>(ia_[static_cast<std::size_t>(row) + 1] - 1);
    for (std::size_t p = begin; p < end; ++p) {
      const double v = x[ja_[p] - 1];
      k += k_[p] * v;
      r += r_[p] * v;
      if (mass) m += m_[p] * v;
    }
    const auto at = static_cast<std::size_t>(row);
    kx[at] = k;
    rx[at] = r;
    // Without mass, mx is still written, as zeros, so the caller must pass n entries for it.
    mx[at] = m;
  }
}

YaleSystem FrequencyOperators::system(double omega) const {
  YaleSystem s;
  s.n = n_;
  s.ia.assign(ia_.begin(), ia_.end());
  s.ja.assign(ja_.begin(), ja_.end());
  s.avec.resize(ja_.size());
  // The entry is K - omega^2 h^2 M + i omega h^2 R. For example, omega 2, h 0.5, K 3, M 1 and R 4
  // give 3 - 1 + 2i = 2 + 2i.
  const double wh2 = omega * h_ * h_;
  const double w2h2 = omega * omega * h_ * h_;
  for (std::size_t p = 0; p < ja_.size(); ++p) {
    const double mass = inertia_ ? m_[p] : 0.0;
    s.avec[p] = cplx(k_[p] - w2h2 * mass, wh2 * r_[p]);
  }
  // The system has no load. The held values bring theirs in later, through the elimination of
  // prescribed unknowns.
  s.rhs_m.assign(static_cast<std::size_t>(n_), cplx(0.0, 0.0));
  return s;
}

}  // namespace fem
