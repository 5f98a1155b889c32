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
#include "support/stage_clock.hpp"

namespace driver {

using reduced_detail::Column;
using reduced_detail::dense_solve;
using reduced_detail::dot;
using reduced_detail::norm;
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
  for (auto& g : groups_) {
    std::vector<double> w;
    for (const Group::Rhs& rhs : g->rhs)
      for (const Column& c : rhs.c) w.insert(w.end(), c.begin(), c.end());
    g->append_to_qr(std::move(w), 3 * g->rhs.size());
  }
}

ReducedModel::~ReducedModel() = default;

solver::Outcome ReducedModel::analyse(Group& g, fem::YaleSystem& system) {
  if (g.analysed) return {};
  const solver::Outcome a = noted(g.sparse->analyse(system, problems_[g.problems.front()].held.unknowns));
  if (a.status == solver::Outcome::Status::Ok) g.analysed = true;
  return a;
}

solver::Outcome ReducedModel::analyse(double omega) {
  for (auto& g : groups_) {
    if (g->analysed) continue;
    fem::YaleSystem system = ops_.system(omega);
    fem::eliminate_prescribed(problems_[g->problems.front()].held, system);
    if (const solver::Outcome o = analyse(*g, system); o.status != solver::Outcome::Status::Ok) return o;
  }
  return {};
}

solver::Outcome ReducedModel::full_solution(const Request& request, std::vector<cplx>& packed) {
  Group& g = *groups_.at(static_cast<std::size_t>(request.part));
  const double omega = request.omega;
  fem::YaleSystem system = ops_.system(omega);
  std::vector<std::vector<cplx>> rhs;
  for (std::size_t p : g.problems) {
    std::vector<cplx> b = fem::prescribed_load(problems_[p].held, system);
    for (std::size_t i = 0; i < b.size(); ++i)
      if (!g.held[i]) b[i] += problems_[p].load[i];
    rhs.push_back(std::move(b));
  }
  fem::eliminate_prescribed(problems_[g.problems.front()].held, system);
  if (const solver::Outcome a = analyse(g, system); a.status != solver::Outcome::Status::Ok) return a;
  solver::Outcome o = noted(g.sparse->factorize(system));
  if (o.status != solver::Outcome::Status::Ok) return o;
  // The derivatives of the solutions in omega from the same factors: with
  // A' = i h^2 R - 2 omega h^2 M and A'' = -2 h^2 M (A''' = 0; the held
  // values do not move), on the free rows
  //     A z^(d) = -(d A' z^(d-1) + d (d-1)/2 A'' z^(d-2)).
  // A basis holding them matches the solution's Taylor terms at each solve.
  const double h2 = ops_.h() * ops_.h();
  const auto n = static_cast<std::size_t>(ops_.n());
  packed.clear();
  packed.reserve(g.problems.size() * (1 + static_cast<std::size_t>(std::max(request.derivatives, 0))) * n);
  std::vector<cplx> rx, mx, z;
  for (std::size_t k = 0; k < g.problems.size(); ++k) {
    const std::size_t first = packed.size();
    system.rhs_m = std::move(rhs[k]);
    o = noted(g.sparse->solve(system, z));
    if (o.status != solver::Outcome::Status::Ok) return o;
    packed.insert(packed.end(), z.begin(), z.end());
    for (int d = 1; d <= request.derivatives; ++d) {
      const cplx* z1 = packed.data() + first + static_cast<std::size_t>(d - 1) * n;  // z^(d-1)
      std::vector<cplx> x(z1, z1 + n);
      ops_.apply_r(x, rx);
      ops_.apply_m(x, mx);
      const double dd = d;
      system.rhs_m.assign(n, cplx(0.0, 0.0));
      for (std::size_t i = 0; i < n; ++i) system.rhs_m[i] = -dd * (cplx(0.0, h2) * rx[i] - 2.0 * omega * h2 * mx[i]);
      if (d >= 2 && ops_.inertia()) {
        const cplx* z2 = packed.data() + first + static_cast<std::size_t>(d - 2) * n;  // z^(d-2)
        x.assign(z2, z2 + n);
        ops_.apply_m(x, mx);
        for (std::size_t i = 0; i < n; ++i) system.rhs_m[i] += dd * (dd - 1.0) * h2 * mx[i];
      }
      for (std::size_t i = 0; i < n; ++i)
        if (g.held[i]) system.rhs_m[i] = cplx(0.0, 0.0);
      o = noted(g.sparse->solve(system, z));
      if (o.status != solver::Outcome::Status::Ok) return o;
      packed.insert(packed.end(), z.begin(), z.end());
    }
  }
  return o;
}

solver::Outcome ReducedModel::run(const std::vector<Request>& requests, std::vector<std::vector<cplx>>& packed,
                                  const Batch& batch) {
  if (batch) return batch(requests, packed);
  packed.assign(requests.size(), {});
  for (std::size_t i = 0; i < requests.size(); ++i)
    if (const solver::Outcome o = full_solution(requests[i], packed[i]); o.status != solver::Outcome::Status::Ok)
      return o;
  return {};
}

void ReducedModel::add_to_basis(Group& g, const std::vector<cplx>& packed) {
  const std::size_t n = g.held.size();
  const std::size_t vectors = packed.size() / n;
  // the real and imaginary parts of every vector, zero on the held unknowns,
  // a few at a time (the work within a block grows with its square)
  constexpr std::size_t kChunk = 4;
  for (std::size_t c0 = 0; c0 < vectors; c0 += kChunk) {
    const std::size_t count = std::min(kChunk, vectors - c0);
    std::vector<double> b(2 * count * n);
    for (std::size_t c = 0; c < count; ++c)
      for (std::size_t i = 0; i < n; ++i) {
        const cplx x = g.held[i] ? cplx(0.0, 0.0) : packed[(c0 + c) * n + i];
        b[(2 * c) * n + i] = x.real();
        b[(2 * c + 1) * n + i] = x.imag();
      }
    add_block_to_basis(g, std::move(b), 2 * count);
  }
}

void ReducedModel::add_block_to_basis(Group& g, std::vector<double> b, std::size_t columns) {
  const std::size_t n = g.held.size();
  // a direction with nothing new (at most 1e-10 of its norm) is left out
  reduced_detail::Orthonormalized o = reduced_detail::orthonormalize(g.v, std::move(b), columns, n, 1e-10);
  const std::size_t added = o.count;
  if (added == 0) return;
  // K w, R w, M w of each new vector on the free rows, in the order of W's columns
  std::vector<double> products(3 * added * n);
  for (std::size_t j = 0; j < added; ++j) {
    double* c = products.data() + 3 * j * n;
    ops_.apply_all(o.kept.data() + j * n, c, c + n, c + 2 * n);
    for (std::size_t i = 0; i < n; ++i)
      if (g.held[i]) c[i] = c[n + i] = c[2 * n + i] = 0.0;
  }
  // the projected matrices grow by a row and a column per vector, the
  // projections of the right-hand sides by an entry
  const std::size_t m0 = g.v.size();
  g.v.append(std::move(o.kept), added);
  const std::size_t m1 = g.v.size();
  std::vector<double> vp;  // V^T [K w, R w, M w of each new vector]
  g.v.transposed_times(products.data(), 3 * added, n, vp);
  for (auto* reduced : {&g.kr, &g.rr, &g.mr}) {
    for (auto& row : *reduced) row.resize(m1, 0.0);
    reduced->resize(m1, std::vector<double>(m1, 0.0));
  }
  for (std::size_t j = 0; j < added; ++j) {
    const std::size_t m = m0 + j;
    std::size_t which = 0;
    for (auto* reduced : {&g.kr, &g.rr, &g.mr}) {
      const double* c = vp.data() + (3 * j + which++) * m1;
      // (symmetric: the entries of the earlier vectors against this one)
      for (std::size_t i = 0; i <= m; ++i) (*reduced)[i][m] = (*reduced)[m][i] = c[i];
    }
    const Column w(g.v.col(m), g.v.col(m) + n);
    for (Group::Rhs& rhs : g.rhs)
      for (int c = 0; c < 3; ++c) rhs.f[c].push_back(dot(w, rhs.c[c]));
  }
  g.append_to_qr(std::move(products), 3 * added);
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

namespace {

// The peaks of the estimate over the grid above the tolerance, largest
// first: grid points no lower than their neighbours (higher than the one on
// the left), so that between two peaks the estimate falls.
std::vector<std::size_t> peaks(const std::vector<double>& e, double tol) {
  std::vector<std::size_t> p;
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (!(e[i] >= tol)) continue;
    if (i > 0 && !(e[i] > e[i - 1])) continue;
    if (i + 1 < e.size() && !(e[i] >= e[i + 1])) continue;
    p.push_back(i);
  }
  std::stable_sort(p.begin(), p.end(), [&](std::size_t a, std::size_t b) { return e[a] > e[b]; });
  return p;
}

}  // namespace

solver::Outcome ReducedModel::build(const std::vector<double>& omegas, int at_once, const Batch& batch) {
  if (omegas.empty()) throw std::invalid_argument("a reduced model needs frequencies");
  const std::vector<double> grid = estimate_grid(omegas, 24);
  const double lo = grid.front(), hi = grid.back();
  band_lo_ = lo;
  band_hi_ = hi;
  if (const solver::Outcome o = analyse(lo); o.status != solver::Outcome::Status::Ok) return o;
  // Solves a round of requests (at once, where the batch can) and adds them
  // to the bases, in the order asked.
  support::StageClock clock;
  auto add = [&](const std::vector<Request>& requests) {
    std::vector<std::vector<cplx>> packed;
    clock.lap("reduced model: estimates");
    const solver::Outcome o = run(requests, packed, batch);
    if (o.status != solver::Outcome::Status::Ok) return o;
    clock.lap("reduced model: full solves");
    for (std::size_t i = 0; i < requests.size(); ++i) {
      Group& g = *groups_[static_cast<std::size_t>(requests[i].part)];
      add_to_basis(g, packed[i]);
      g.solved.push_back(requests[i].omega);
    }
    clock.lap("reduced model: basis");
    return o;
  };
  std::vector<Request> ends;
  for (std::size_t p = 0; p < groups_.size(); ++p)
    for (double omega : {lo, hi})
      if (ends.empty() || ends.back().part != static_cast<int>(p) || ends.back().omega != omega)
        ends.push_back({static_cast<int>(p), omega, settings_.derivatives});
  if (const solver::Outcome o = add(ends); o.status != solver::Outcome::Status::Ok) return o;
  for (;;) {
    largest_ = 0.0;
    // per matrix still above the tolerance: the frequencies of its peaks
    std::vector<std::vector<double>> wanted(groups_.size());
    for (std::size_t p = 0; p < groups_.size(); ++p) {
      const Group& g = *groups_[p];
      std::vector<double> e(grid.size());
      std::size_t worst = 0;
      for (std::size_t i = 0; i < grid.size(); ++i) {
        e[i] = group_estimate(g, grid[i]);
        if (e[i] > e[worst]) worst = i;
      }
      largest_ = std::max(largest_, e[worst]);
      const auto solved_at = [&](double omega) {
        return std::find(g.solved.begin(), g.solved.end(), omega) != g.solved.end();
      };
      // (a largest estimate at a frequency solved in full: no solve lowers it)
      if (e[worst] < settings_.tol || solved_at(grid[worst])) continue;
      const int room = settings_.max_solves - static_cast<int>(g.solved.size());
      for (std::size_t i : peaks(e, settings_.tol))
        if (static_cast<int>(wanted[p].size()) < room && !solved_at(grid[i])) wanted[p].push_back(grid[i]);
    }
    // the round: the largest peak of each matrix, then the second of each, ...
    // while solves are free to run at once
    std::vector<Request> round;
    for (std::size_t rank = 0;; ++rank) {
      bool any = false;
      for (std::size_t p = 0; p < groups_.size(); ++p) {
        if (rank >= wanted[p].size()) continue;
        any = true;
        if (rank > 0 && static_cast<int>(round.size()) >= at_once) continue;
        round.push_back({static_cast<int>(p), wanted[p][rank], settings_.derivatives});
      }
      if (!any || static_cast<int>(round.size()) >= at_once) break;
    }
    if (round.empty()) break;
    if (const solver::Outcome o = add(round); o.status != solver::Outcome::Status::Ok) return o;
  }
  return {};
}

solver::Outcome ReducedModel::solve_full(double omega, std::vector<std::vector<cplx>>& solutions, double& difference,
                                         const Batch& batch) {
  difference = 0.0;
  solutions.assign(problems_.size(), {});
  std::vector<std::vector<cplx>> packed;
  if (const solver::Outcome o = run(full_requests(omega), packed, batch); o.status != solver::Outcome::Status::Ok)
    return o;
  compare_full(omega, packed, solutions, difference);
  return {};
}

std::vector<ReducedModel::Request> ReducedModel::full_requests(double omega) const {
  std::vector<Request> requests;
  for (std::size_t p = 0; p < groups_.size(); ++p) requests.push_back({static_cast<int>(p), omega, 0});
  return requests;
}

void ReducedModel::compare_full(double omega, const std::vector<std::vector<cplx>>& packed,
                                std::vector<std::vector<cplx>>& solutions, double& difference) const {
  difference = 0.0;
  solutions.assign(problems_.size(), {});
  for (std::size_t p = 0; p < groups_.size(); ++p) {
    const Group* g = groups_[p].get();
    const std::size_t n = g->held.size();
    for (std::size_t k = 0; k < g->problems.size(); ++k) {
      const std::vector<cplx> z(packed[p].begin() + static_cast<std::ptrdiff_t>(k * n),
                                packed[p].begin() + static_cast<std::ptrdiff_t>((k + 1) * n));
      const std::vector<cplx> y = reduced_solution(*g, k, omega);
      double d2 = 0.0, z2 = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        if (g->held[i]) continue;
        cplx model(0.0, 0.0);
        for (std::size_t j = 0; j < y.size(); ++j) model += y[j] * g->v.col(j)[i];
        d2 += std::norm(z[i] - model);
        z2 += std::norm(z[i]);
      }
      if (z2 > 0.0) difference = std::max(difference, std::sqrt(d2 / z2));
      solutions[g->problems[k]] = z;
    }
  }
}

std::vector<std::vector<cplx>> ReducedModel::solve(double omega, double& estimate) const {
  std::vector<std::vector<cplx>> solutions(problems_.size());
  estimate = 0.0;
  for (const auto& g : groups_) {
    estimate = std::max(estimate, group_estimate(*g, omega));
    for (std::size_t k = 0; k < g->problems.size(); ++k) {
      const std::vector<cplx> y = reduced_solution(*g, k, omega);
      // V y as V [Re y, Im y], added to the held values (zero elsewhere)
      const std::size_t n = g->held.size(), m = y.size();
      std::vector<double> parts(2 * m), x(2 * n, 0.0);
      for (std::size_t j = 0; j < m; ++j) {
        parts[j] = y[j].real();
        parts[m + j] = y[j].imag();
      }
      g->v.add_times(parts, 2, n, x);
      std::vector<cplx> z = g->rhs[k].g;
      for (std::size_t i = 0; i < n; ++i) z[i] += cplx(x[i], x[n + i]);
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
