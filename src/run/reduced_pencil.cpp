// The reduced model's pencil: its readings as sums of Debye terms (the
// Zener form of zener.hpp).
#include <algorithm>
#include <cmath>
#include <vector>

#include "run/reduced_model.hpp"
#include "run/reduced_model_group.hpp"
#include "run/zener.hpp"

namespace driver {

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

}  // namespace driver
