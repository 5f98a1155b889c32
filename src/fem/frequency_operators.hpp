#pragma once
// The global system as three real symmetric operators of the frequency: the
// stiffness K, the friction R and the mass M assembled from the element tables
// without any boundary treatment, so that
//     A(omega) = K + i omega h^2 R - omega^2 h^2 M
// at every frequency (the coefficients of the cells do not depend on it).
// What a model of the whole frequency range needs: products with blocks of
// vectors, and the complex system of any frequency.
#include <complex>
#include <cstdint>
#include <vector>

#include "fem/global_system.hpp"
#include "fem/mesh.hpp"
#include "fem/yale.hpp"

namespace fem {

class FrequencyOperators {
 public:
  // On the elements of `mesh`; M is assembled only with `inertia`.
  FrequencyOperators(const Mesh& mesh, bool inertia);

  int n() const { return n_; }
  double h() const { return h_; }
  bool inertia() const { return inertia_; }

  // y = K x, y = R x, y = M x (x and y of n entries, complex or real parts
  // alike: the operators are real).
  void apply_k(const std::vector<cplx>& x, std::vector<cplx>& y) const { apply(k_, x, y); }
  void apply_r(const std::vector<cplx>& x, std::vector<cplx>& y) const { apply(r_, x, y); }
  void apply_m(const std::vector<cplx>& x, std::vector<cplx>& y) const { apply(m_, x, y); }

  // kx = K x, rx = R x and mx = M x (mx zero without inertia) of a real x
  // of n entries, in one pass over the pattern.
  void apply_all(const double* x, double* kx, double* rx, double* mx) const;

  // The complex system K + i omega h^2 R - omega^2 h^2 M on the pattern, with
  // a zero right-hand side.
  YaleSystem system(double omega) const;

 private:
  void apply(const std::vector<double>& values, const std::vector<cplx>& x, std::vector<cplx>& y) const;

  int n_ = 0;
  double h_ = 0.0;
  bool inertia_ = false;
  std::vector<std::int32_t> ia_, ja_;
  std::vector<double> k_, r_, m_;
};

}  // namespace fem
