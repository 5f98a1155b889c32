#include "run/reduced_model.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "experiment/solver_outcome.hpp"
#include "fem/constraints.hpp"
#include "fem/grid_ordering.hpp"
#include "run/zener.hpp"

namespace driver {
namespace {

using Column = std::vector<double>;

// (four partial sums: the loop vectorizes, and the rounding is no worse)
double dot(const Column& a, const Column& b) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  const std::size_t n = a.size(), n4 = n - n % 4;
  for (std::size_t i = 0; i < n4; i += 4) {
    s0 += a[i] * b[i];
    s1 += a[i + 1] * b[i + 1];
    s2 += a[i + 2] * b[i + 2];
    s3 += a[i + 3] * b[i + 3];
  }
  for (std::size_t i = n4; i < n; ++i) s0 += a[i] * b[i];
  return (s0 + s1) + (s2 + s3);
}

double norm(const Column& a) { return std::sqrt(dot(a, a)); }

// w minus its components along the orthonormal columns q (empty columns are
// skipped), twice over (one pass of Gram-Schmidt loses orthogonality when w
// is nearly in their span); the components removed are added to `coeff`.
void orthogonalize(const std::vector<Column>& q, Column& w, std::vector<double>& coeff) {
  coeff.assign(q.size(), 0.0);
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t j = 0; j < q.size(); ++j) {
      if (q[j].empty()) continue;
      const double d = dot(q[j], w);
      coeff[j] += d;
      for (std::size_t i = 0; i < w.size(); ++i) w[i] -= d * q[j][i];
    }
  }
}

// x = A^-1 b for a small dense complex matrix (row-major, m x m), Gaussian
// elimination with partial pivoting.
std::vector<cplx> dense_solve(std::vector<cplx> a, std::vector<cplx> b) {
  const std::size_t m = b.size();
  for (std::size_t c = 0; c < m; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < m; ++r)
      if (std::abs(a[r * m + c]) > std::abs(a[p * m + c])) p = r;
    if (p != c) {
      for (std::size_t k = 0; k < m; ++k) std::swap(a[c * m + k], a[p * m + k]);
      std::swap(b[c], b[p]);
    }
    const cplx pivot = a[c * m + c];
    if (pivot == cplx(0.0, 0.0)) continue;  // a dependent direction: its component stays 0
    for (std::size_t r = c + 1; r < m; ++r) {
      const cplx f = a[r * m + c] / pivot;
      if (f == cplx(0.0, 0.0)) continue;
      for (std::size_t k = c; k < m; ++k) a[r * m + k] -= f * a[c * m + k];
      b[r] -= f * b[c];
    }
  }
  std::vector<cplx> x(m);
  for (std::size_t c = m; c-- > 0;) {
    cplx s = b[c];
    for (std::size_t k = c + 1; k < m; ++k) s -= a[c * m + k] * x[k];
    x[c] = a[c * m + c] == cplx(0.0, 0.0) ? cplx(0.0, 0.0) : s / a[c * m + c];
  }
  return x;
}

// The real part of a vector that must be real (loads and held values are).
Column real_part(const std::vector<cplx>& v, const char* what) {
  Column r(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i].imag() != 0.0) throw std::logic_error(std::string("a reduced model needs a real ") + what);
    r[i] = v[i].real();
  }
  return r;
}

}  // namespace

// The problems that hold the same unknowns: one matrix, one factorization per
// frequency, one basis of all their solutions.
struct ReducedModel::Group {
  std::vector<std::size_t> problems;
  std::vector<char> held;  // per unknown
  std::unique_ptr<solver::SparseSolver> sparse;
  bool analysed = false;
  std::vector<double> solved;  // angular frequencies solved in full

  // the basis (zero on the held unknowns); K V, R V and M V live on in the QR below
  std::vector<Column> v;
  // the projected matrices V^T K V, V^T R V, V^T M V (symmetric, grown by a row and a column per vector)
  std::vector<std::vector<double>> kr, rr, mr;
  // per problem: the right-hand side c(omega) = c0 + s' c1 + t' c2 on the
  // free rows (c0 = b - K g, c1 = R g, c2 = M g; s' = -i omega h^2,
  // t' = omega^2 h^2), its projections and the held values g
  struct Rhs {
    Column c[3];
    std::vector<double> f[3];
    std::vector<cplx> g;
  };
  std::vector<Rhs> rhs;
  // QR of W = [c0 c1 c2 of each problem | K v_i, R v_i, M v_i of each basis vector]:
  // the residual of problem p is W alpha, its norm |R alpha|
  std::vector<Column> q;
  std::vector<std::vector<double>> r;  // r[col][row], row <= col

  void append_to_qr(Column w) {
    std::vector<double> coeff;
    const double before = norm(w);
    if (before == 0.0) {  // (M v without inertia): nothing to orthogonalize
      r.emplace_back(q.size() + 1, 0.0);
      q.emplace_back();
      return;
    }
    orthogonalize(q, w, coeff);
    const double after = norm(w);
    if (after > 1e-14 * before && after > 0.0) {
      for (double& x : w) x /= after;
      coeff.push_back(after);
      q.push_back(std::move(w));
    } else {
      coeff.push_back(0.0);  // in the span of the columns before it
      q.emplace_back();
    }
    r.push_back(std::move(coeff));
  }

  // |R alpha| for the coefficients alpha of the columns of W
  double residual_norm(const std::vector<cplx>& alpha) const {
    double sum = 0.0;
    for (std::size_t row = 0; row < r.size(); ++row) {
      cplx s(0.0, 0.0);
      for (std::size_t col = row; col < r.size(); ++col) s += r[col][row] * alpha[col];
      sum += std::norm(s);
    }
    return std::sqrt(sum);
  }
};

ReducedModel::ReducedModel(const Experiment& experiment, const fem::Mesh& mesh, const Settings& settings)
    : experiment_(experiment),
      mesh_(mesh),
      settings_(settings),
      ops_(mesh, experiment.inertia()),
      problems_(experiment.linear_problems(mesh)) {
  const auto n = static_cast<std::size_t>(ops_.n());
  for (std::size_t p = 0; p < problems_.size(); ++p) {
    Group* home = nullptr;
    for (auto& g : groups_)
      if (problems_[g->problems.front()].held.unknowns == problems_[p].held.unknowns) home = g.get();
    if (home == nullptr) {
      groups_.push_back(std::make_unique<Group>());
      home = groups_.back().get();
      home->held.assign(n, 0);
      for (std::int32_t u : problems_[p].held.unknowns) home->held[static_cast<std::size_t>(u - 1)] = 1;
      home->sparse = solver::make_solver(
          {.pivot_order = fem::grid_pivot_order(mesh.nx(), mesh.ny()), .mixed_precision = settings.mixed_precision});
    }
    home->problems.push_back(p);
    // c0 = b - K g, c1 = R g, c2 = M g on the free rows
    const LinearProblem& lp = problems_[p];
    std::vector<cplx> g(n, cplx(0.0, 0.0));
    for (std::size_t i = 0; i < lp.held.unknowns.size(); ++i)
      g[static_cast<std::size_t>(lp.held.unknowns[i] - 1)] = lp.held.values[i];
    std::vector<cplx> kg, rg, mg;
    ops_.apply_k(g, kg);
    ops_.apply_r(g, rg);
    ops_.apply_m(g, mg);
    Group::Rhs rhs;
    rhs.c[0] = real_part(lp.load, "load");
    const Column k_of_g = real_part(kg, "held value");
    for (std::size_t i = 0; i < n; ++i) rhs.c[0][i] -= k_of_g[i];
    rhs.c[1] = real_part(rg, "held value");
    rhs.c[2] = real_part(mg, "held value");
    for (Column& c : rhs.c)
      for (std::size_t i = 0; i < n; ++i)
        if (home->held[i]) c[i] = 0.0;
    rhs.g = std::move(g);
    home->rhs.push_back(std::move(rhs));
  }
  // the right-hand sides open W, before any basis vector
  for (auto& g : groups_)
    for (const Group::Rhs& rhs : g->rhs)
      for (const Column& c : rhs.c) g->append_to_qr(c);
}

ReducedModel::~ReducedModel() = default;

solver::Outcome ReducedModel::solve_full(Group& g, double omega, std::vector<std::vector<cplx>>& z,
                                         std::vector<std::vector<cplx>>* derivatives) {
  fem::YaleSystem system = ops_.system(omega);
  std::vector<std::vector<cplx>> rhs;
  for (std::size_t p : g.problems) {
    std::vector<cplx> b = fem::prescribed_load(problems_[p].held, system);
    for (std::size_t i = 0; i < b.size(); ++i)
      if (!g.held[i]) b[i] += problems_[p].load[i];
    rhs.push_back(std::move(b));
  }
  fem::eliminate_prescribed(problems_[g.problems.front()].held, system);
  if (!g.analysed) {
    const solver::Outcome a = noted(g.sparse->analyse(system, problems_[g.problems.front()].held.unknowns));
    if (a.status != solver::Outcome::Status::Ok) return a;
    g.analysed = true;
  }
  solver::Outcome o = noted(g.sparse->factorize(system));
  if (o.status != solver::Outcome::Status::Ok) return o;
  z.assign(g.problems.size(), {});
  for (std::size_t k = 0; k < g.problems.size(); ++k) {
    system.rhs_m = std::move(rhs[k]);
    o = noted(g.sparse->solve(system, z[k]));
    if (o.status != solver::Outcome::Status::Ok) return o;
  }
  if (derivatives == nullptr) return o;
  // The derivatives of the solutions in omega from the same factors: with
  // A' = i h^2 R - 2 omega h^2 M and A'' = -2 h^2 M (the held values do not
  // move), A z' = -A' z and A z'' = -(2 A' z' + A'' z) on the free rows. A
  // basis holding them matches the solution's Taylor terms at each solve.
  const double h2 = ops_.h() * ops_.h();
  const auto n = static_cast<std::size_t>(ops_.n());
  auto a_prime = [&](const std::vector<cplx>& x, std::vector<cplx>& y) {  // y = A' x
    std::vector<cplx> rx, mx;
    ops_.apply_r(x, rx);
    ops_.apply_m(x, mx);
    y.resize(n);
    for (std::size_t i = 0; i < n; ++i) y[i] = cplx(0.0, h2) * rx[i] - 2.0 * omega * h2 * mx[i];
  };
  derivatives->clear();
  for (std::size_t k = 0; k < g.problems.size(); ++k) {
    std::vector<cplx> az, z1, z2, az1, mz;
    a_prime(z[k], az);
    system.rhs_m.assign(n, cplx(0.0, 0.0));
    for (std::size_t i = 0; i < n; ++i)
      if (!g.held[i]) system.rhs_m[i] = -az[i];
    o = noted(g.sparse->solve(system, z1));
    if (o.status != solver::Outcome::Status::Ok) return o;
    a_prime(z1, az1);
    ops_.apply_m(z[k], mz);
    for (std::size_t i = 0; i < n; ++i) system.rhs_m[i] = g.held[i] ? cplx(0.0, 0.0) : -(2.0 * az1[i] - 2.0 * h2 * mz[i]);
    o = noted(g.sparse->solve(system, z2));
    if (o.status != solver::Outcome::Status::Ok) return o;
    derivatives->push_back(std::move(z1));
    derivatives->push_back(std::move(z2));
  }
  return o;
}

void ReducedModel::add_to_basis(Group& g, const std::vector<std::vector<cplx>>& z) {
  const std::size_t n = g.held.size();
  for (const std::vector<cplx>& zp : z) {
    for (int part = 0; part < 2; ++part) {
      Column w(n);
      for (std::size_t i = 0; i < n; ++i) w[i] = g.held[i] ? 0.0 : (part == 0 ? zp[i].real() : zp[i].imag());
      const double before = norm(w);
      if (before == 0.0) continue;
      std::vector<double> unused;
      orthogonalize(g.v, w, unused);
      const double after = norm(w);
      if (after <= 1e-10 * before) continue;  // nothing new in this direction
      for (double& x : w) x /= after;
      // K v, R v, M v on the free rows
      std::vector<cplx> wc(w.begin(), w.end()), y;
      Column products[3];
      int which = 0;
      for (auto apply : {&fem::FrequencyOperators::apply_k, &fem::FrequencyOperators::apply_r,
                         &fem::FrequencyOperators::apply_m}) {
        (ops_.*apply)(wc, y);
        Column& c = products[which++];
        c.resize(n);
        for (std::size_t i = 0; i < n; ++i) c[i] = g.held[i] ? 0.0 : y[i].real();
      }
      // the projected matrices grow by a row and a column, the projections of the right-hand sides by an entry
      const std::size_t m = g.v.size();
      for (auto [reduced, product] : {std::pair{&g.kr, &products[0]}, std::pair{&g.rr, &products[1]},
                                      std::pair{&g.mr, &products[2]}}) {
        for (std::size_t i = 0; i < m; ++i) (*reduced)[i].push_back(dot(g.v[i], *product));
        std::vector<double> row(m + 1);
        for (std::size_t i = 0; i < m; ++i) row[i] = (*reduced)[i][m];
        row[m] = dot(w, *product);
        reduced->push_back(std::move(row));
      }
      for (Group::Rhs& rhs : g.rhs)
        for (int c = 0; c < 3; ++c) rhs.f[c].push_back(dot(w, rhs.c[c]));
      for (Column& c : products) g.append_to_qr(std::move(c));
      g.v.push_back(std::move(w));
    }
  }
}

// The coefficients y of the basis for problem k of the group at omega.
std::vector<cplx> ReducedModel::reduced_solution(const Group& g, std::size_t k, double omega) const {
  const std::size_t m = g.v.size();
  const double h2 = ops_.h() * ops_.h();
  const cplx s(0.0, omega * h2);         // the friction term's factor
  const double t = -omega * omega * h2;  // the mass term's
  std::vector<cplx> a(m * m), b(m);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < m; ++j) a[i * m + j] = g.kr[i][j] + s * g.rr[i][j] + t * g.mr[i][j];
    b[i] = g.rhs[k].f[0][i] - s * g.rhs[k].f[1][i] - t * g.rhs[k].f[2][i];
  }
  return dense_solve(std::move(a), std::move(b));
}

double ReducedModel::group_estimate(const Group& g, double omega) const {
  const double h2 = ops_.h() * ops_.h();
  const cplx s(0.0, omega * h2);
  const double t = -omega * omega * h2;
  const std::size_t problems = g.problems.size();
  double worst = 0.0;
  for (std::size_t k = 0; k < problems; ++k) {
    const std::vector<cplx> y = reduced_solution(g, k, omega);
    std::vector<cplx> alpha(g.r.size(), cplx(0.0, 0.0));
    alpha[3 * k] = 1.0;
    alpha[3 * k + 1] = -s;
    alpha[3 * k + 2] = -t;
    const double load = g.residual_norm(alpha);
    if (load == 0.0) continue;  // nothing moves this problem
    for (std::size_t i = 0; i < y.size(); ++i) {
      alpha[3 * problems + 3 * i] = -y[i];
      alpha[3 * problems + 3 * i + 1] = -s * y[i];
      alpha[3 * problems + 3 * i + 2] = -t * y[i];
    }
    worst = std::max(worst, g.residual_norm(alpha) / load);
  }
  return worst;
}

std::vector<double> estimate_grid(const std::vector<double>& omegas, int per_decade) {
  std::vector<double> grid = omegas;
  const auto [lo, hi] = std::minmax_element(omegas.begin(), omegas.end());
  if (lo != omegas.end() && *lo > 0.0 && *hi > *lo) {
    const double decades = std::log10(*hi / *lo);
    const int steps = std::max(1, static_cast<int>(std::ceil(decades * per_decade)));
    for (int i = 1; i < steps; ++i) grid.push_back(*lo * std::pow(10.0, decades * i / steps));
  }
  std::sort(grid.begin(), grid.end());
  grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
  return grid;
}

solver::Outcome ReducedModel::build(const std::vector<double>& omegas) {
  if (omegas.empty()) throw std::invalid_argument("a reduced model needs frequencies");
  const std::vector<double> grid = estimate_grid(omegas, 24);
  const double lo = grid.front(), hi = grid.back();
  band_lo_ = lo;
  band_hi_ = hi;
  auto add = [&](Group& g, double omega) {
    std::vector<std::vector<cplx>> z, dz;
    const solver::Outcome o = solve_full(g, omega, z, &dz);
    if (o.status == solver::Outcome::Status::Ok) {
      add_to_basis(g, z);
      add_to_basis(g, dz);
      g.solved.push_back(omega);
    }
    return o;
  };
  for (auto& g : groups_) {
    for (double omega : {lo, hi}) {
      if (!g->solved.empty() && g->solved.back() == omega) continue;
      if (const solver::Outcome o = add(*g, omega); o.status != solver::Outcome::Status::Ok) return o;
    }
  }
  for (;;) {
    bool added = false;
    largest_ = 0.0;
    for (auto& g : groups_) {
      double worst = -1.0, at = lo;
      for (double omega : grid) {
        const double e = group_estimate(*g, omega);
        if (e > worst) {
          worst = e;
          at = omega;
        }
      }
      largest_ = std::max(largest_, worst);
      const bool solved_there = std::find(g->solved.begin(), g->solved.end(), at) != g->solved.end();
      if (worst < settings_.tol || solved_there || static_cast<int>(g->solved.size()) >= settings_.max_solves) continue;
      if (const solver::Outcome o = add(*g, at); o.status != solver::Outcome::Status::Ok) return o;
      added = true;
    }
    if (!added) break;
  }
  return {};
}

solver::Outcome ReducedModel::solve_full(double omega, std::vector<std::vector<cplx>>& solutions,
                                         double& difference) {
  difference = 0.0;
  solutions.assign(problems_.size(), {});
  for (auto& g : groups_) {
    std::vector<std::vector<cplx>> z;
    const solver::Outcome o = solve_full(*g, omega, z);
    if (o.status != solver::Outcome::Status::Ok) return o;
    for (std::size_t k = 0; k < g->problems.size(); ++k) {
      solutions[g->problems[k]] = z[k];
      const std::vector<cplx> y = reduced_solution(*g, k, omega);
      double d2 = 0.0, z2 = 0.0;
      for (std::size_t i = 0; i < z[k].size(); ++i) {
        if (g->held[i]) continue;
        cplx model(0.0, 0.0);
        for (std::size_t j = 0; j < y.size(); ++j) model += y[j] * g->v[j][i];
        d2 += std::norm(z[k][i] - model);
        z2 += std::norm(z[k][i]);
      }
      if (z2 > 0.0) difference = std::max(difference, std::sqrt(d2 / z2));
    }
  }
  return {};
}

std::vector<std::vector<cplx>> ReducedModel::solve(double omega, double& estimate) const {
  std::vector<std::vector<cplx>> solutions(problems_.size());
  estimate = 0.0;
  for (const auto& g : groups_) {
    estimate = std::max(estimate, group_estimate(*g, omega));
    for (std::size_t k = 0; k < g->problems.size(); ++k) {
      const std::vector<cplx> y = reduced_solution(*g, k, omega);
      std::vector<cplx> z = g->rhs[k].g;  // the held values, zero elsewhere
      for (std::size_t j = 0; j < y.size(); ++j)
        for (std::size_t i = 0; i < z.size(); ++i) z[i] += y[j] * g->v[j][i];
      solutions[g->problems[k]] = std::move(z);
    }
  }
  return solutions;
}

double ReducedModel::estimate(double omega) const {
  double e = 0.0;
  for (const auto& g : groups_) e = std::max(e, group_estimate(*g, omega));
  return e;
}

const ReducedModel::Group* ReducedModel::group_of(std::size_t problem, std::size_t& index) const {
  for (const auto& g : groups_)
    for (std::size_t k = 0; k < g->problems.size(); ++k)
      if (g->problems[k] == problem) {
        index = k;
        return g.get();
      }
  return nullptr;
}

// The pencil shifted to the band's middle (zener.hpp): R_r phi = nu (K_r +
// sigma R_r) phi, sigma = h^2 omega_mid; then K_r + p R_r (p = i omega h^2)
// is diag((1 - sigma nu) (1 + p mu)) in the basis Phi, mu = nu / (1 - sigma nu).
bool ReducedModel::pencil(const Group& g, std::vector<double>& mu, std::vector<double>& phi,
                          std::vector<double>& scale) const {
  if (ops_.inertia()) return false;  // a mass term: resonances, not relaxations
  const std::size_t m = g.v.size();
  const double sigma = ops_.h() * ops_.h() * std::sqrt(band_lo_ * band_hi_);
  std::vector<double> k(m * m), r(m * m);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < m; ++j) {
      k[i * m + j] = g.kr[i][j] + sigma * g.rr[i][j];
      r[i * m + j] = g.rr[i][j];
    }
  std::vector<double> nu;
  if (!symmetric_pencil(k, r, m, nu, phi)) return false;
  mu.assign(m, 0.0);
  scale.assign(m, 0.0);
  for (std::size_t j = 0; j < m; ++j) {
    const double rest = 1.0 - sigma * nu[j];  // K_r's share of the mode's energy
    if (!(rest > 1e-14)) continue;            // no stiffness: it never answers (scale 0)
    mu[j] = nu[j] / rest;
    scale[j] = 1.0 / rest;
  }
  return true;
}

namespace {

// The Debye terms of sum_j scale_j x_j y_j / (1 + p mu_j), x = Phi^T u, y = Phi^T w.
void debye_terms(const std::vector<double>& mu, const std::vector<double>& phi, const std::vector<double>& scale,
                 std::size_t m, const std::vector<double>& u, const std::vector<double>& w, double h2, double sign,
                 ReducedModel::Debye& d) {
  for (std::size_t j = 0; j < m; ++j) {
    if (scale[j] == 0.0) continue;
    double x = 0.0, y = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
      x += phi[i * m + j] * u[i];
      y += phi[i * m + j] * w[i];
    }
    if (mu[j] == 0.0) {
      d.constant += sign * scale[j] * x * y;  // no friction in this mode: it does not relax
    } else {
      d.t.push_back(h2 * mu[j]);
      d.c.push_back(sign * scale[j] * x * y);
    }
  }
}

}  // namespace

bool ReducedModel::held_work(std::size_t a, std::size_t b, Debye& d) const {
  std::size_t ka = 0, kb = 0;
  const Group* g = group_of(a, ka);
  if (g == nullptr || g != group_of(b, kb)) return false;
  std::vector<double> mu, phi, scale;
  if (!pencil(*g, mu, phi, scale)) return false;
  const auto& ra = g->rhs[ka];
  const auto& rb = g->rhs[kb];
  for (const LinearProblem* p : {&problems_[a], &problems_[b]})
    for (const cplx& l : p->load)
      if (l != cplx(0.0, 0.0)) return false;
  // u = V^T K g = -f0 (no load); the friction's share V^T R g must vanish
  const std::size_t m = g->v.size();
  double f1 = 0.0, f0 = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    f1 = std::max({f1, std::abs(ra.f[1][i]), std::abs(rb.f[1][i])});
    f0 = std::max({f0, std::abs(ra.f[0][i]), std::abs(rb.f[0][i])});
  }
  if (f1 > 1e-12 * f0) return false;
  // g_b^T K g_a and g_b^T R g_a over the whole system
  std::vector<cplx> kg, rg;
  ops_.apply_k(ra.g, kg);
  ops_.apply_r(ra.g, rg);
  cplx gkg(0.0, 0.0), grg(0.0, 0.0);
  for (std::size_t i = 0; i < kg.size(); ++i) {
    gkg += rb.g[i] * kg[i];
    grg += rb.g[i] * rg[i];
  }
  if (std::abs(grg) > 1e-12 * std::abs(gkg)) return false;
  d = Debye{};
  d.constant = gkg.real();
  std::vector<double> ua(m), ub(m);
  for (std::size_t i = 0; i < m; ++i) {
    ua[i] = -ra.f[0][i];
    ub[i] = -rb.f[0][i];
  }
  debye_terms(mu, phi, scale, m, ua, ub, ops_.h() * ops_.h(), -1.0, d);
  return true;
}

bool ReducedModel::load_work(std::size_t a, Debye& d) const {
  std::size_t ka = 0;
  const Group* g = group_of(a, ka);
  if (g == nullptr) return false;
  for (const cplx& v : problems_[a].held.values)
    if (v != cplx(0.0, 0.0)) return false;
  std::vector<double> mu, phi, scale;
  if (!pencil(*g, mu, phi, scale)) return false;
  d = Debye{};
  debye_terms(mu, phi, scale, g->v.size(), g->rhs[ka].f[0], g->rhs[ka].f[0], ops_.h() * ops_.h(), 1.0, d);
  return true;
}

std::vector<std::vector<double>> ReducedModel::solved() const {
  std::vector<std::vector<double>> s;
  for (const auto& g : groups_) s.push_back(g->solved);
  return s;
}

}  // namespace driver
