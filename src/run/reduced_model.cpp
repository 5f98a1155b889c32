#include "run/reduced_model.hpp"
#include "run/reduced_model_group.hpp"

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

using reduced_detail::Column;
using reduced_detail::dense_solve;
using reduced_detail::dot;
using reduced_detail::norm;
using reduced_detail::orthogonalize;
using reduced_detail::real_part;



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

std::vector<std::vector<double>> ReducedModel::solved() const {
  std::vector<std::vector<double>> s;
  for (const auto& g : groups_) s.push_back(g->solved);
  return s;
}

}  // namespace driver
