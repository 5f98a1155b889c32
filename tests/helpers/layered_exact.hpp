#pragma once
// The exact (continuum) answer of the programs' tests on a laterally uniform
// stack of layers of the three-phase medium (solid 1, fluid, solid 3), at any
// frequency: what the finite elements converge to under refinement.
//
// The equations are those of the element's weak form. With sigma1, sigma3
// the stresses of the two solids and tau = b1 div u1 + b2 div u3 + m div w
// the fluid's (minus the pore pressure),
//   sigma1 = lambda1 div u1 I + 2 mu1 eps(u1) + d3 div u3 I + mu13 eps(u3) + b1 div w I
//   sigma3 = lambda3 div u3 I + 2 mu3 eps(u3) + d3 div u1 I + mu13 eps(u1) + b2 div w I
//   div sigma + omega^2 M u - i omega R u = 0   (u = (u1, u3, w))
// with the element's mass M and friction R, displacements, the solids'
// tractions, tau and the fluid's normal displacement continuous across the
// interfaces. Fields that depend on y alone reduce them to a column of
// layers (layered_exact_layer.hpp), solved exactly layer by layer.
//
// Each test as the programs impose it on the sample [0, W] x [0, H]:
// - comptest, comptest_mass (unit normal stress on solid 1 at the top, roller
//   sides and base, sealed): u_x = 0, components (u1y, u3y, w_y); bottom
//   u1 = u3 = w = 0, top w = 0, sigma1_yy = -1, sigma3_yy = 0. p33 = -1 /
//   strain, strain = (W u_top) / (W H), from u1 (deltavol1), u3 (deltavol3)
//   or s1 u1 + s3 u3 (deltavol, s1 and s3 of the last cell).
// - stiffness, test Z (e_zz = 1, rollers, sealed): both solids at y H on the
//   top, 0 at the base; C33 = sigma1_yy + sigma3_yy on the top and C13 =
//   (1/H) integral (sigma1_xx + sigma3_xx) dy, the reaction of the sides.
// - test X (e_xx = 1): both solids follow u_x = x everywhere, u_y = 0 on top
//   and base, sealed; the lateral strain enters as the stress c0 =
//   (lambda1 + d3, lambda3 + d3, b1 + b2). C11 = (1/H) integral (sigma1_xx +
//   sigma3_xx) dy, C31 = sigma1_yy + sigma3_yy on the top (C13 = C31:
//   reciprocity).
// - test S (du_x/dy = 1, drained): components (u1x, u3x); the fluid's x
//   displacement is set by its own (algebraic) equation, and enters through
//   the Schur complement of Z; C55 = sigma1_xy + sigma3_xy on the top.
//
// Not given:
// - sheartest: its unit tangential stresses on the sides are carried by solid
//   1 alone. A laterally uniform field would hold sigma1_xy = 1 and sigma3_xy
//   = 0 at every height, which the friction between the solids (f11) and the
//   stiffness of solid 3 contradict: its fields are two-dimensional.
// - the stiffness tests with mass terms: test X moves both solids as u_x = x,
//   whose inertia grows across the sample (not laterally uniform); the
//   stiffness program keeps no mass terms.
#include <algorithm>
#include <complex>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "helpers/layered_exact_layer.hpp"

namespace testing_support::exact {

// The eighteen coefficients of one layer, with the element's names (f11, f12,
// f22: the stored b11, b12, b22).
struct LayerValues {
  double lambda1, lambda3, mu1, mu3, mu13, b1, b2, m, d3;
  double p11, p12, p13, p22, p23, p33;
  double f11, f12, f22;
};

struct ExactLayer {
  double thickness;  // m
  LayerValues c;
};

// The layers from the bottom up, and the sample's width (the readings divide
// it out: laterally uniform fields).
struct LayeredColumn {
  std::vector<ExactLayer> layers;
  double width = 1.0;
  double height() const {
    double h = 0;
    for (const ExactLayer& l : layers) h += l.thickness;
    return h;
  }
};

// ---- the column of layers ----

// A face condition of one component: a prescribed displacement, or an applied
// traction (sigma on the top, -sigma on the base).
struct FaceCondition {
  bool fixed = true;
  cplx value = 0.0;
};

template <std::size_t N>
struct ColumnLayer {
  double d;
  Mat<N> C, Z;
  Vec<N> c0{};
};

template <std::size_t N>
struct ColumnSolution {
  std::vector<Vec<N>> u;                 // at the faces, from the base (L + 1)
  std::vector<Vec<N>> sigma0, sigma_d;   // at the bottom and the top of each layer
};

// Assembles the layers' stiffness relations at the faces (3 N per face at
// most: a small dense system) and solves it with partial pivoting.
template <std::size_t N>
ColumnSolution<N> solve_column(const std::vector<ColumnLayer<N>>& layers, const std::array<FaceCondition, N>& bottom,
                               const std::array<FaceCondition, N>& top) {
  const std::size_t L = layers.size();
  if (L == 0) throw std::invalid_argument("layered exact: no layer");
  std::vector<LayerStiffness<N>> k;
  for (std::size_t e = 0; e < L; ++e) {
    if (!(layers[e].d > 0)) throw std::invalid_argument("layered exact: a layer of thickness <= 0");
    k.push_back(layer_stiffness(layers[e].C, layers[e].Z, layers[e].d, "layer " + std::to_string(e + 1)));
  }
  const std::size_t n = N * (L + 1);
  std::vector<cplx> a(n * n, 0.0), rhs(n, 0.0);
  auto at = [&](std::size_t r, std::size_t c) -> cplx& { return a[r * n + c]; };
  // internal force of layer e on its faces: [-sigma(0); sigma(d)] = [[A, -B], [-B, A]] u + [-c0; c0]
  for (std::size_t e = 0; e < L; ++e) {
    const std::size_t lo = N * e, hi = N * (e + 1);
    for (std::size_t i = 0; i < N; ++i) {
      for (std::size_t j = 0; j < N; ++j) {
        at(lo + i, lo + j) += k[e].A[i][j];
        at(lo + i, hi + j) -= k[e].B[i][j];
        at(hi + i, lo + j) -= k[e].B[i][j];
        at(hi + i, hi + j) += k[e].A[i][j];
      }
      rhs[lo + i] += layers[e].c0[i];
      rhs[hi + i] -= layers[e].c0[i];
    }
  }
  // A held component leaves the system: its column times the held value goes
  // to the right-hand side, its row becomes u = value.
  std::vector<bool> held(n, false);
  std::vector<cplx> value(n, 0.0);
  auto face = [&](std::size_t base, const std::array<FaceCondition, N>& cond) {
    for (std::size_t i = 0; i < N; ++i) {
      if (cond[i].fixed) {
        held[base + i] = true;
        value[base + i] = cond[i].value;
      } else {
        rhs[base + i] += cond[i].value;
      }
    }
  };
  face(0, bottom);
  face(N * L, top);
  for (std::size_t c = 0; c < n; ++c) {
    if (!held[c]) continue;
    for (std::size_t r = 0; r < n; ++r) {
      if (!held[r]) rhs[r] -= at(r, c) * value[c];
      at(r, c) = 0.0;
      at(c, r) = 0.0;
    }
    at(c, c) = 1.0;
    rhs[c] = value[c];
  }
  // Rows scaled to a largest entry of 1 (the layers' stiffnesses span many
  // orders of magnitude), then Gaussian elimination with partial pivoting.
  for (std::size_t r = 0; r < n; ++r) {
    double big = 0;
    for (std::size_t c = 0; c < n; ++c) big = std::max(big, std::abs(at(r, c)));
    for (std::size_t c = 0; c < n; ++c) at(r, c) /= big;
    rhs[r] /= big;
  }
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::abs(at(r, c)) > std::abs(at(p, c))) p = r;
    if (at(p, c) == 0.0) throw std::runtime_error("layered exact: the column's system is singular");
    if (p != c) {
      for (std::size_t j = 0; j < n; ++j) std::swap(at(p, j), at(c, j));
      std::swap(rhs[p], rhs[c]);
    }
    for (std::size_t r = c + 1; r < n; ++r) {
      if (at(r, c) == 0.0) continue;
      const cplx f = at(r, c) / at(c, c);
      for (std::size_t j = c; j < n; ++j) at(r, j) -= f * at(c, j);
      rhs[r] -= f * rhs[c];
    }
  }
  std::vector<cplx> x(n);
  for (std::size_t r = n; r-- > 0;) {
    cplx s = rhs[r];
    for (std::size_t j = r + 1; j < n; ++j) s -= at(r, j) * x[j];
    x[r] = s / at(r, r);
  }
  ColumnSolution<N> sol;
  for (std::size_t f = 0; f <= L; ++f) {
    Vec<N> u;
    for (std::size_t i = 0; i < N; ++i) u[i] = x[N * f + i];
    sol.u.push_back(u);
  }
  for (std::size_t e = 0; e < L; ++e) {
    const Vec<N> a0 = k[e].A * sol.u[e], ad = k[e].A * sol.u[e + 1];
    const Vec<N> b0 = k[e].B * sol.u[e], bd = k[e].B * sol.u[e + 1];
    Vec<N> s0, sd;
    for (std::size_t i = 0; i < N; ++i) {
      s0[i] = -a0[i] + bd[i] + layers[e].c0[i];
      sd[i] = -b0[i] + ad[i] + layers[e].c0[i];
    }
    sol.sigma0.push_back(s0);
    sol.sigma_d.push_back(sd);
  }
  return sol;
}

// ---- the three-phase layer in the programs' tests ----

// Normal motion along y, components (u1, u3, w): C of sigma = C u'.
inline Mat<3> normal_stiffness(const LayerValues& c) {
  const double dd = c.d3 + c.mu13;
  return {{{c.lambda1 + 2 * c.mu1, dd, c.b1}, {dd, c.lambda3 + 2 * c.mu3, c.b2}, {c.b1, c.b2, c.m}}};
}

// Z = -omega^2 M + i omega R in the order (u1, u3, w), the same along x and y.
inline Mat<3> inertia_and_friction(const LayerValues& c, double omega, bool inertia) {
  const double w2 = inertia ? omega * omega : 0.0;
  const cplx iw(0.0, omega);
  return {{{-w2 * c.p11 + iw * c.f11, -w2 * c.p13 - iw * c.f11, -w2 * c.p12 - iw * c.f12},
           {-w2 * c.p13 - iw * c.f11, -w2 * c.p33 + iw * c.f11, -w2 * c.p23 + iw * c.f12},
           {-w2 * c.p12 - iw * c.f12, -w2 * c.p23 + iw * c.f12, -w2 * c.p22 + iw * c.f22}}};
}

// Shear along x of fields of y, components (u1x, u3x): sigma_xy = C u'.
inline Mat<2> shear_stiffness(const LayerValues& c) { return {{{c.mu1, c.mu13 / 2}, {c.mu13 / 2, c.mu3}}}; }

// The fluid's x displacement has no stiffness in such fields (div w = 0): its
// equation is algebraic, and the solids see Z with the fluid eliminated (the
// Schur complement of its entry).
inline Mat<2> shear_inertia_and_friction(const LayerValues& c, double omega, bool inertia) {
  const Mat<3> z = inertia_and_friction(c, omega, inertia);
  Mat<2> zs;
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t j = 0; j < 2; ++j) {
      zs[i][j] = z[i][j];
      if (z[i][2] != 0.0 || z[2][j] != 0.0) {
        if (z[2][2] == 0.0) throw std::runtime_error("layered exact: a fluid coupled to the solids without friction");
        zs[i][j] -= z[i][2] * z[2][j] / z[2][2];
      }
    }
  return zs;
}

// The stresses (sigma1_yy, sigma3_yy, tau) of a unit lateral strain e_xx of
// both solids, and their sum sigma1_xx + sigma3_xx at zero u_y'.
inline Vec<3> lateral_stress(const LayerValues& c) { return {c.lambda1 + c.d3, c.lambda3 + c.d3, c.b1 + c.b2}; }
inline double lateral_modulus(const LayerValues& c) {
  return c.lambda1 + 2 * c.mu1 + c.lambda3 + 2 * c.mu3 + 2 * (c.d3 + c.mu13);
}

inline std::vector<ColumnLayer<3>> normal_column(const LayeredColumn& s, double omega, bool inertia,
                                                 bool lateral_strain) {
  std::vector<ColumnLayer<3>> col;
  for (const ExactLayer& l : s.layers) {
    ColumnLayer<3> c{l.thickness, normal_stiffness(l.c), inertia_and_friction(l.c, omega, inertia), {}};
    if (lateral_strain) c.c0 = lateral_stress(l.c);
    col.push_back(c);
  }
  return col;
}

// (1/H) sum over the layers of c0 . (u(top) - u(bottom)): the part of the
// side reaction (1/H) integral (sigma1_xx + sigma3_xx) dy that the normal
// motion makes, exact since the stresses are linear in u'.
inline cplx side_reaction(const LayeredColumn& s, const ColumnSolution<3>& sol) {
  cplx sum = 0;
  for (std::size_t e = 0; e < s.layers.size(); ++e) {
    const Vec<3> c0 = lateral_stress(s.layers[e].c);
    for (std::size_t i = 0; i < 3; ++i) sum += c0[i] * (sol.u[e + 1][i] - sol.u[e][i]);
  }
  return sum / s.height();
}

// ---- readings ----

struct ExactCompressibility {
  cplx u1_top, u3_top;   // vertical displacements of the loaded top
  cplx p33_1, p33_3;     // from deltavol1 (solid 1, the result files' reading) and deltavol3
  cplx p33_weighted;     // from deltavol = s1 deltavol1 + s3 deltavol3
};

// comptest (inertia false) and comptest_mass (inertia true); s1, s3 the solid
// fractions of the last cell (the top layer's).
inline ExactCompressibility exact_compressibility(const LayeredColumn& s, double omega, bool inertia, double s1,
                                                  double s3) {
  const std::array<FaceCondition, 3> bottom{};  // all held at 0
  const std::array<FaceCondition, 3> top{FaceCondition{false, -1.0}, FaceCondition{false, 0.0},
                                         FaceCondition{true, 0.0}};
  const ColumnSolution<3> sol = solve_column(normal_column(s, omega, inertia, false), bottom, top);
  ExactCompressibility r;
  r.u1_top = sol.u.back()[0];
  r.u3_top = sol.u.back()[1];
  const double area = s.width * s.height();
  auto modulus = [&](cplx deltavol) { return -1.0 / (deltavol / area); };
  r.p33_1 = modulus(s.width * r.u1_top);
  r.p33_3 = modulus(s.width * r.u3_top);
  r.p33_weighted = modulus(s1 * s.width * r.u1_top + s3 * s.width * r.u3_top);
  return r;
}

struct ExactStiffness {
  cplx c11, c13, c31, c33, c55;  // c13 from test Z (the sides), c31 from test X (the top)
};

// The stiffness program's three tests (no mass terms).
inline ExactStiffness exact_stiffness(const LayeredColumn& s, double omega) {
  const double H = s.height();
  ExactStiffness r;
  {  // Z: both solids at y H on the top
    const std::array<FaceCondition, 3> bottom{};
    const std::array<FaceCondition, 3> top{FaceCondition{true, H}, FaceCondition{true, H}, FaceCondition{true, 0.0}};
    const ColumnSolution<3> sol = solve_column(normal_column(s, omega, false, false), bottom, top);
    r.c33 = sol.sigma_d.back()[0] + sol.sigma_d.back()[1];
    r.c13 = side_reaction(s, sol);
  }
  {  // X: u_x = x in both solids, u_y held at 0 on the top and the base
    const std::array<FaceCondition, 3> held{};
    const ColumnSolution<3> sol = solve_column(normal_column(s, omega, false, true), held, held);
    r.c31 = sol.sigma_d.back()[0] + sol.sigma_d.back()[1];
    double lateral = 0;
    for (const ExactLayer& l : s.layers) lateral += lateral_modulus(l.c) * l.thickness;
    r.c11 = lateral / H + side_reaction(s, sol);
  }
  {  // S: u_x = y in both solids on the top and the base, the fluid's x motion eliminated
    std::vector<ColumnLayer<2>> col;
    for (const ExactLayer& l : s.layers)
      col.push_back({l.thickness, shear_stiffness(l.c), shear_inertia_and_friction(l.c, omega, false), {}});
    const std::array<FaceCondition, 2> bottom{};
    const std::array<FaceCondition, 2> top{FaceCondition{true, H}, FaceCondition{true, H}};
    const ColumnSolution<2> sol = solve_column(col, bottom, top);
    r.c55 = sol.sigma_d.back()[0] + sol.sigma_d.back()[1];
  }
  return r;
}

}  // namespace testing_support::exact
