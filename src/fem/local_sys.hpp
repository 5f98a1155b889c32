#pragma once
// The 20-unknown element of the harmonic three-phase problem on one
// rectangle of width hx and height hy (a square cell: hx = hy = h):
// A = K - omega^2 hx hy M + i omega hx hy R with the boundary conditions and
// the applied unit stress of the experiment built in.
#include <array>
#include <complex>

#include "fem/element_sizes.hpp"
#include "fem/local_unknowns.hpp"

namespace fem {

using cplx = std::complex<double>;

enum class TestKind {
  Compressibility,  // roller sides and base, unit normal stress on the top
  Shear,            // clamped base, unit tangential stresses on top and sides
};

struct ElementVariant {
  TestKind test;
  bool inertia;  // mass terms kept in the element
};

// Coefficients of one cell (element names; f11, f12, f22 are the stored b11, b12, b22).
struct CellCoefficients {
  double lambda1, lambda3, mu1, mu3, mu13, b1, b2, m, d3;
  double p11, p12, p13, p22, p23, p33;
  double f11, f12, f22;
};

// Element matrix, column-major: A(l, m) = a[(m-1)*20 + (l-1)], l row, m column.
struct ElementMatrix {
  std::array<cplx, 400> a;
  cplx& operator()(int l, int m) { return a[static_cast<std::size_t>((m - 1) * 20 + (l - 1))]; }
  const cplx& operator()(int l, int m) const { return a[static_cast<std::size_t>((m - 1) * 20 + (l - 1))]; }
};
using ElementLoad = std::array<cplx, 20>;  // b(l) = load[l-1]

// The element of cell (j, k) with the boundary conditions of the test built
// in (boundary_conditions.hpp): a fixed row keeps only its diagonal (without
// the mass part) and no load, and the column of a fixed unknown is zero below
// its diagonal; the sparse solver moves the rest of that column to the
// right-hand side (the fixed value being zero).
void local_sys(int j, int k, int nx, int ny, double omega, ElementSize size, const CellCoefficients& c,
               const ElementVariant& variant, ElementMatrix& A, ElementLoad& b);
inline void local_sys(int j, int k, int nx, int ny, double omega, double h, const CellCoefficients& c,
                      const ElementVariant& variant, ElementMatrix& A, ElementLoad& b) {
  local_sys(j, k, nx, ny, omega, ElementSize{h, h}, c, variant, A, b);
}

// The same element before any boundary treatment: the full symmetric rows
// of every unknown and the applied tractions on every loaded unknown, for the
// reactions at prescribed unknowns and for conditions given as data.
void local_sys_unconstrained(int j, int k, int nx, int ny, double omega, ElementSize size,
                             const CellCoefficients& c, const ElementVariant& variant, ElementMatrix& A,
                             ElementLoad& b);
inline void local_sys_unconstrained(int j, int k, int nx, int ny, double omega, double h, const CellCoefficients& c,
                                    const ElementVariant& variant, ElementMatrix& A, ElementLoad& b) {
  local_sys_unconstrained(j, k, nx, ny, omega, ElementSize{h, h}, c, variant, A, b);
}

// The stiffness K, the friction R and the mass M of one cell as full
// symmetric real tables, without any boundary treatment: the element rows of
// a test whose boundary conditions are handed over as prescribed unknowns.
// R and M are scale-free for a square: the element is K + i omega h^2 R -
// omega^2 h^2 M. A rectangle of `size` carries its area over h_ref^2 in R and
// M, so that the element stays K + i omega h_ref^2 R - omega^2 h_ref^2 M.
// M is zero unless `inertia` (the tests that keep the mass terms).
struct ElementTables {
  std::array<double, 400> k, r, m;  // column-major as ElementMatrix
  double K(int l, int m_) const { return k[static_cast<std::size_t>((m_ - 1) * 20 + (l - 1))]; }
  double R(int l, int m_) const { return r[static_cast<std::size_t>((m_ - 1) * 20 + (l - 1))]; }
  double M(int l, int m_) const { return m[static_cast<std::size_t>((m_ - 1) * 20 + (l - 1))]; }
};
void element_tables(const CellCoefficients& c, ElementTables& t, bool inertia, ElementSize size, double h_ref);
inline void element_tables(const CellCoefficients& c, ElementTables& t, bool inertia = false) {
  element_tables(c, t, inertia, ElementSize{1.0, 1.0}, 1.0);
}

}  // namespace fem
