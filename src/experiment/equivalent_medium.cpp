// The three strain-controlled tests of the equivalent medium and its waves.
#include "experiment/equivalent_medium.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <numbers>
#include <stdexcept>
#include <string>

#include "experiment/solver_outcome.hpp"
#include "fem/local_sys.hpp"
#include "support/fortran_format.hpp"
#include "support/stop.hpp"

namespace driver {
namespace {

inline std::size_t sz(long long i) { return static_cast<std::size_t>(i); }

// Which unknowns of a sample edge a test prescribes: the x and/or y
// displacement of both solids at the edge's nodes, and the fluid's normal
// displacement across it.
struct EdgeRule {
  bool x, y, fluid;
};

// A test: the displacement gradient of its affine field (u_x = exx x + gxz z,
// u_z = ezz z) and the rule of each edge.
struct TestTable {
  double exx, ezz, gxz;
  EdgeRule left, right, bottom, top;
};

const TestTable& table(StrainTest test) {
  // rollers with the fluid sealed (X, Z); tangential motion prescribed with the fluid drained (S)
  static const TestTable x{1, 0, 0, {true, false, true}, {true, false, true}, {false, true, true}, {false, true, true}};
  static const TestTable z{0, 1, 0, {true, false, true}, {true, false, true}, {false, true, true}, {false, true, true}};
  static const TestTable s{0, 0, 1, {false, true, false}, {false, true, false}, {true, false, false},
                           {true, false, false}};
  switch (test) {
    case StrainTest::X: return x;
    case StrainTest::Z: return z;
    case StrainTest::S: return s;
  }
  return x;  // not reached: every kind is handled above
}

// The element's local unknowns: solid-1 x, y at node n (1..4, counter-clockwise
// from the bottom-left corner) are n and 4 + n, solid-3 x, y are 12 + n and
// 16 + n; the fluid on edge L, R, B, T is 9, 10, 11, 12.
constexpr int solid1_x(int node) { return node; }
constexpr int solid1_y(int node) { return 4 + node; }
constexpr int solid3_x(int node) { return 12 + node; }
constexpr int solid3_y(int node) { return 16 + node; }
// node offsets within the cell, in cell sides
constexpr int node_dx[5] = {0, 0, 1, 1, 0};
constexpr int node_dy[5] = {0, 0, 0, 1, 1};

}  // namespace

fem::Prescribed strain_test_prescribed(StrainTest test, const fem::DofMap& xnod, const fem::ElementSizes& sizes) {
  const TestTable& t = table(test);
  const int nx = xnod.nx();
  const int ny = xnod.ny();
  std::map<std::int32_t, cplx> values;  // sorted by global number; corners are met twice with the same value
  auto edge = [&](int j, int k, const EdgeRule& rule, int node_a, int node_b, int fluid_column) {
    const int ne = (k - 1) * nx + j;
    for (int node : {node_a, node_b}) {
      const double x = sizes.x(j - 1 + node_dx[node]);
      const double y = sizes.y(k - 1 + node_dy[node]);
      const double ux = t.exx * x + t.gxz * y;
      const double uy = t.ezz * y;
      if (rule.x) {
        values[xnod(ne, solid1_x(node))] = ux;
        values[xnod(ne, solid3_x(node))] = ux;
      }
      if (rule.y) {
        values[xnod(ne, solid1_y(node))] = uy;
        values[xnod(ne, solid3_y(node))] = uy;
      }
    }
    if (rule.fluid) values[xnod(ne, fluid_column)] = 0.0;
  };
  for (int k = 1; k <= ny; ++k) {
    edge(1, k, t.left, 1, 4, 9);
    edge(nx, k, t.right, 2, 3, 10);
  }
  for (int j = 1; j <= nx; ++j) {
    edge(j, 1, t.bottom, 1, 2, 11);
    edge(j, ny, t.top, 4, 3, 12);
  }
  fem::Prescribed p;
  p.unknowns.reserve(values.size());
  p.values.reserve(values.size());
  for (const auto& [u, g] : values) {
    p.unknowns.push_back(u);
    p.values.push_back(g);
  }
  return p;
}

void stiffness_checks(EquivalentStiffness& s) {
  const TiStiffness c = s.moduli();
  const double cmax = std::max({std::abs(c.c11), std::abs(c.c13), std::abs(c.c33), std::abs(c.c55)});
  // |C13 - C31| over |C13|, or over max|C| for a medium whose C13 vanishes
  const double scale13 = std::abs(s.c13) > 0.0 ? std::abs(s.c13) : cmax;
  s.reciprocity = std::abs(s.c13 - s.c31) / scale13;
  const cplx diagonal[3] = {s.c11, s.c33, s.c55};
  for (std::size_t a = 0; a < 3; ++a)
    s.energy_balance[a] = std::abs(diagonal[a].imag() - s.dissipation[a]) / std::abs(diagonal[a]);
  // Im C as the 3 x 3 matrix of an orthotropic medium in (xx, zz, xz): the
  // 2 x 2 block of C11, C13, C33 and C55 alone.
  const double a = c.c11.imag(), b = c.c13.imag(), d = c.c33.imag();
  const double smallest_block = 0.5 * (a + d) - std::sqrt(0.25 * (a - d) * (a - d) + b * b);
  s.passivity = std::min(smallest_block, c.c55.imag()) / cmax;
}

StiffnessTests::StiffnessTests(const StiffnessSample& sample, const solver::SolverOptions& options,
                               bool one_frequency)
    : sample_(sample),
      x_(strain_test_prescribed(StrainTest::X, sample.xnod, sample.sizes)),
      z_(strain_test_prescribed(StrainTest::Z, sample.xnod, sample.sizes)),
      s_(strain_test_prescribed(StrainTest::S, sample.xnod, sample.sizes)),
      normal_(solver::make_solver(options)),
      shear_(solver::make_solver(options)),
      one_frequency_(one_frequency) {
  // X and Z share their matrix: the same unknowns must be prescribed
  if (x_.unknowns != z_.unknowns) throw std::logic_error("tests X and Z prescribe different unknowns");
}

namespace {

// Frees the matrix of a factorized system; the solves read n and rhs_m only.
void release_matrix(fem::YaleSystem& system) {
  decltype(system.ia)().swap(system.ia);
  decltype(system.ja)().swap(system.ja);
  decltype(system.avec)().swap(system.avec);
}

}  // namespace

solver::Outcome StiffnessTests::analyse(double omega) {
  const StiffnessSample& s = sample_;
  for (auto [prescribed, sparse] : {std::pair{&x_, normal_.get()}, std::pair{&s_, shear_.get()}}) {
    fem::YaleSystem system;
    fem::assemble_unconstrained_system(omega, s.sizes, s.xnod, s.pattern, s.elastic, s.inertial, system);
    fem::eliminate_prescribed(*prescribed, system);
    const solver::Outcome a = noted(sparse->analyse(system, prescribed->unknowns));
    if (a.status != solver::Outcome::Status::Ok) return a;
  }
  analysed_ = true;
  return {};
}

EquivalentStiffness StiffnessTests::solve(double omega, std::ostream& out) {
  EquivalentStiffness e;
  check_solver(solve(omega, e), out, explain_singular);
  return e;
}

solver::Outcome StiffnessTests::solve(double omega, EquivalentStiffness& e) {
  const StiffnessSample& s = sample_;
  if (!normal_ || !shear_) throw std::logic_error("the stiffness tests of one frequency are solved once");
  std::vector<cplx> zx, zz, zs;
  solver::Outcome o;
  auto failed = [&](solver::Outcome step) {
    o = noted(std::move(step));
    return o.status != solver::Outcome::Status::Ok;
  };

  // X and Z: one matrix, one factorization, two right-hand sides.
  {
    fem::YaleSystem system;
    fem::assemble_unconstrained_system(omega, s.sizes, s.xnod, s.pattern, s.elastic, s.inertial, system);
    std::vector<cplx> load_z = fem::prescribed_load(z_, system);
    fem::eliminate_prescribed(x_, system);  // right-hand side: the load of X
    if (!analysed_ && failed(normal_->analyse(system, x_.unknowns))) return o;
    if (failed(normal_->factorize(system))) return o;
    release_matrix(system);
    if (failed(normal_->solve(system, zx))) return o;
    system.rhs_m = std::move(load_z);
    if (failed(normal_->solve(system, zz))) return o;
    if (one_frequency_) normal_.reset();  // its factors make room for those of S
  }
  // S: its own matrix.
  {
    fem::YaleSystem system;
    fem::assemble_unconstrained_system(omega, s.sizes, s.xnod, s.pattern, s.elastic, s.inertial, system);
    fem::eliminate_prescribed(s_, system);
    if (!analysed_ && failed(shear_->analyse(system, s_.unknowns))) return o;
    if (failed(shear_->factorize(system))) return o;
    release_matrix(system);
    if (failed(shear_->solve(system, zs))) return o;
    if (one_frequency_) shear_.reset();
  }
  analysed_ = true;
  e = read_equivalent_stiffness(s, {&x_, &z_, &s_}, omega, {&zx, &zz, &zs});
  return o;
}

EquivalentStiffness read_equivalent_stiffness(const StiffnessSample& s,
                                              const std::array<const fem::Prescribed*, 3>& prescribed, double omega,
                                              const std::array<const std::vector<cplx>*, 3>& z) {
  const int nx = s.xnod.nx();
  const int ny = s.xnod.ny();
  const fem::Prescribed& px = *prescribed[0];
  const fem::Prescribed& pz = *prescribed[1];
  const fem::Prescribed& ps = *prescribed[2];
  // Reactions r_a = G z_a from the element rows (all rows; only the
  // prescribed ones are read) and the dissipation z_a^H R z_a, cell by cell.
  const std::size_t n = z[0]->size();
  std::vector<cplx> r[3] = {std::vector<cplx>(n), std::vector<cplx>(n), std::vector<cplx>(n)};
  double zrz[3] = {0, 0, 0};
  const double wh2 = omega * s.h * s.h;
  fem::ElementTables t;
  for (int j = 1; j <= nx; ++j) {
    for (int k = 1; k <= ny; ++k) {
      fem::element_tables(fem::cell_coefficients(j, k, s.elastic, s.inertial), t, false, s.sizes.size(j, k), s.h);
      const int ne = (k - 1) * nx + j;
      for (std::size_t a = 0; a < 3; ++a) {
        cplx ze[20];
        for (int m = 1; m <= 20; ++m) ze[m - 1] = (*z[a])[sz(s.xnod(ne, m) - 1)];
        for (int l = 1; l <= 20; ++l) {
          cplx kz(0.0, 0.0), rz(0.0, 0.0);
          for (int m = 1; m <= 20; ++m) {
            kz += t.K(l, m) * ze[m - 1];
            rz += t.R(l, m) * ze[m - 1];
          }
          r[a][sz(s.xnod(ne, l) - 1)] += kz + cplx(0.0, wh2) * rz;
          zrz[a] += (std::conj(ze[l - 1]) * rz).real();
        }
      }
    }
  }
  const double volume = s.sizes.is_uniform() ? static_cast<double>(nx) * static_cast<double>(ny) * s.h * s.h
                                             : s.sizes.total_width() * s.sizes.total_height();
  // V C_ab = g_b^T r_a over the prescribed unknowns of test a
  auto work = [&](const fem::Prescribed& pa, const std::vector<cplx>& ra, const fem::Prescribed& pb) {
    cplx sum(0.0, 0.0);
    for (std::size_t p = 0; p < pa.unknowns.size(); ++p) sum += pb.values[p] * ra[sz(pa.unknowns[p] - 1)];
    return sum / volume;
  };
  EquivalentStiffness e;
  e.c11 = work(px, r[0], px);
  e.c31 = work(px, r[0], pz);
  e.c13 = work(pz, r[1], px);
  e.c33 = work(pz, r[1], pz);
  e.c55 = work(ps, r[2], ps);
  for (std::size_t a = 0; a < 3; ++a) e.dissipation[a] = wh2 * zrz[a] / volume;
  stiffness_checks(e);
  return e;
}

void check_friction_forms(const rockphysics::InertialCoefficients& inertial, int nx, int ny, std::ostream& out) {
  for (int j = 1; j <= nx; ++j) {
    for (int k = 1; k <= ny; ++k) {
      const double control2 = inertial.b11(j, k) * inertial.b22(j, k) - inertial.b12(j, k) * inertial.b12(j, k);
      if (control2 < 0.0) {
        support::list_line(out, {"Coef. de friccion for j,k  ", j, k});
        support::list_line(out, {"control2 (must be  positive)  =", control2});
        throw support::Stop{99998};
      }
    }
  }
}

WavesAtAngle christoffel(const TiStiffness& c, double rho, double angle_degrees) {
  const double theta = angle_degrees * std::numbers::pi / 180.0;
  const double sn = std::sin(theta), cs = std::cos(theta);
  const cplx g11 = c.c11 * (sn * sn) + c.c55 * (cs * cs);
  const cplx g33 = c.c55 * (sn * sn) + c.c33 * (cs * cs);
  const cplx g13 = (c.c13 + c.c55) * (sn * cs);
  const cplx root = std::sqrt((g11 - g33) * (g11 - g33) + 4.0 * g13 * g13);
  const cplx qp = 0.5 * (g11 + g33 + root);   // rho V^2 of qP
  const cplx qsv = 0.5 * (g11 + g33 - root);  // of qSV
  auto velocity = [&](cplx m) { return 1.0 / (1.0 / std::sqrt(m / rho)).real(); };
  return {velocity(qp), 1000.0 * qp.imag() / qp.real(), velocity(qsv), 1000.0 * qsv.imag() / qsv.real()};
}

}  // namespace driver
