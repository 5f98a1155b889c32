#include "run/zener.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace driver {
namespace {

using cplx = std::complex<double>;

// x = argmin |A x - b| over the columns `cols` of A (row-major rows x n), by
// Householder QR; the other entries of x are 0.
std::vector<double> least_squares(const std::vector<double>& a, std::size_t rows, std::size_t n,
                                  const std::vector<std::size_t>& cols, const std::vector<double>& b) {
  const std::size_t k = cols.size();
  std::vector<double> q(rows * k), rhs = b;
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t c = 0; c < k; ++c) q[i * k + c] = a[i * n + cols[c]];
  std::vector<double> diag(k, 0.0);
  for (std::size_t c = 0; c < k; ++c) {
    double norm = 0.0;
    for (std::size_t i = c; i < rows; ++i) norm += q[i * k + c] * q[i * k + c];
    norm = std::sqrt(norm);
    if (norm == 0.0) continue;
    const double alpha = q[c * k + c] > 0 ? -norm : norm;
    std::vector<double> v(rows, 0.0);
    for (std::size_t i = c; i < rows; ++i) v[i] = q[i * k + c];
    v[c] -= alpha;
    double vv = 0.0;
    for (std::size_t i = c; i < rows; ++i) vv += v[i] * v[i];
    if (vv == 0.0) continue;
    for (std::size_t cc = c; cc < k; ++cc) {
      double d = 0.0;
      for (std::size_t i = c; i < rows; ++i) d += v[i] * q[i * k + cc];
      for (std::size_t i = c; i < rows; ++i) q[i * k + cc] -= 2.0 * d / vv * v[i];
    }
    double d = 0.0;
    for (std::size_t i = c; i < rows; ++i) d += v[i] * rhs[i];
    for (std::size_t i = c; i < rows; ++i) rhs[i] -= 2.0 * d / vv * v[i];
    diag[c] = q[c * k + c];
  }
  std::vector<double> s(k, 0.0);
  for (std::size_t c = k; c-- > 0;) {
    double t = rhs[c];
    for (std::size_t cc = c + 1; cc < k; ++cc) t -= q[c * k + cc] * s[cc];
    s[c] = std::abs(diag[c]) > 1e-300 ? t / q[c * k + c] : 0.0;
  }
  std::vector<double> x(n, 0.0);
  for (std::size_t c = 0; c < k; ++c) x[cols[c]] = s[c];
  return x;
}

// The fit of a Zener model with relaxation times `tau` (and M_U) to the
// exact curve on `omegas`: the design matrix of the relative complex error.
struct FitProblem {
  std::vector<double> a, b;
  std::size_t rows = 0, cols = 0;
  double scale = 1.0;
};

// The imaginary part carries 1000/Q, which a wave code needs most closely: its
// rows weigh more than those of the real part.
constexpr double kImaginaryWeight = 4.0;

FitProblem fit_problem(const std::vector<cplx>& curve, const std::vector<double>& omegas,
                       const std::vector<double>& tau) {
  FitProblem f;
  f.cols = tau.size() + 1;
  f.rows = 2 * omegas.size();
  f.scale = std::abs(curve.back());
  f.a.assign(f.rows * f.cols, 0.0);
  f.b.assign(f.rows, 0.0);
  for (std::size_t i = 0; i < omegas.size(); ++i) {
    const cplx m = curve[i];
    const double w = f.scale / std::abs(m);
    f.a[(2 * i) * f.cols] = w;  // M_U / scale
    for (std::size_t k = 0; k < tau.size(); ++k) {
      const cplx d = -1.0 / cplx(1.0, omegas[i] * tau[k]);
      f.a[(2 * i) * f.cols + k + 1] = d.real() * w;
      f.a[(2 * i + 1) * f.cols + k + 1] = kImaginaryWeight * d.imag() * w;
    }
    f.b[2 * i] = m.real() / std::abs(m);
    f.b[2 * i + 1] = kImaginaryWeight * m.imag() / std::abs(m);
  }
  return f;
}

double residual(const FitProblem& f, const std::vector<double>& x) {
  double sum = 0.0;
  for (std::size_t i = 0; i < f.rows; ++i) {
    double r = -f.b[i];
    for (std::size_t c = 0; c < f.cols; ++c) r += f.a[i * f.cols + c] * x[c];
    sum += r * r;
  }
  return std::sqrt(sum);
}

// NNLS restricted to the columns `allowed` (the others held at 0), from
// `start` (all columns) when one is given.
std::vector<double> nnls_on(const FitProblem& f, const std::vector<std::size_t>& allowed,
                            const std::vector<double>* start = nullptr) {
  std::vector<double> a(f.rows * allowed.size());
  for (std::size_t i = 0; i < f.rows; ++i)
    for (std::size_t c = 0; c < allowed.size(); ++c) a[i * allowed.size() + c] = f.a[i * f.cols + allowed[c]];
  std::vector<double> from;
  if (start != nullptr)
    for (std::size_t c : allowed) from.push_back((*start)[c]);
  const std::vector<double> y =
      nonnegative_least_squares(a, f.rows, allowed.size(), f.b, start != nullptr ? &from : nullptr);
  std::vector<double> x(f.cols, 0.0);
  for (std::size_t c = 0; c < allowed.size(); ++c) x[allowed[c]] = y[c];
  return x;
}

double inverse_q(cplx m) { return 1000.0 * m.imag() / m.real(); }
double velocity_of(cplx m) { return 1.0 / (1.0 / std::sqrt(m)).real(); }  // times sqrt(density): cancels in ratios

}  // namespace

double ZenerModel::relaxed() const { return unrelaxed - std::accumulate(a.begin(), a.end(), 0.0); }

std::complex<double> ZenerModel::modulus(double omega) const {
  cplx m(unrelaxed, 0.0);
  for (std::size_t j = 0; j < tau.size(); ++j) m -= a[j] / cplx(1.0, omega * tau[j]);
  return m;
}

bool symmetric_pencil(const std::vector<double>& k, const std::vector<double>& r, std::size_t m,
                      std::vector<double>& mu, std::vector<double>& phi) {  // (mu: the nu of the header)
  // K = L L^T
  std::vector<double> l(m * m, 0.0);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j <= i; ++j) {
      double s = k[i * m + j];
      for (std::size_t p = 0; p < j; ++p) s -= l[i * m + p] * l[j * m + p];
      if (i == j) {
        if (!(s > 0.0)) return false;
        l[i * m + i] = std::sqrt(s);
      } else {
        l[i * m + j] = s / l[j * m + j];
      }
    }
  }
  // C = L^-1 R L^-T
  std::vector<double> t(m * m), c(m * m);
  for (std::size_t col = 0; col < m; ++col)  // t = L^-1 R
    for (std::size_t i = 0; i < m; ++i) {
      double s = r[i * m + col];
      for (std::size_t p = 0; p < i; ++p) s -= l[i * m + p] * t[p * m + col];
      t[i * m + col] = s / l[i * m + i];
    }
  for (std::size_t row = 0; row < m; ++row)  // c = t L^-T: solve L c^T = t^T row by row
    for (std::size_t i = 0; i < m; ++i) {
      double s = t[row * m + i];
      for (std::size_t p = 0; p < i; ++p) s -= l[i * m + p] * c[row * m + p];
      c[row * m + i] = s / l[i * m + i];
    }
  for (std::size_t i = 0; i < m; ++i)  // symmetric up to rounding
    for (std::size_t j = 0; j < i; ++j) c[i * m + j] = c[j * m + i] = 0.5 * (c[i * m + j] + c[j * m + i]);
  // cyclic Jacobi: C = Q diag(mu) Q^T
  std::vector<double> q(m * m, 0.0);
  for (std::size_t i = 0; i < m; ++i) q[i * m + i] = 1.0;
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0, total = 0.0;
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < m; ++j) (i == j ? total : off) += c[i * m + j] * c[i * m + j];
    if (off <= 1e-30 * (total + off)) break;
    for (std::size_t p = 0; p < m; ++p)
      for (std::size_t s = p + 1; s < m; ++s) {
        const double cps = c[p * m + s];
        if (cps == 0.0) continue;
        const double theta = (c[s * m + s] - c[p * m + p]) / (2.0 * cps);
        const double tn = (theta >= 0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
        const double cs = 1.0 / std::sqrt(tn * tn + 1.0), sn = tn * cs;
        for (std::size_t i = 0; i < m; ++i) {  // columns p, s
          const double a = c[i * m + p], b = c[i * m + s];
          c[i * m + p] = cs * a - sn * b;
          c[i * m + s] = sn * a + cs * b;
        }
        for (std::size_t i = 0; i < m; ++i) {  // rows p, s
          const double a = c[p * m + i], b = c[s * m + i];
          c[p * m + i] = cs * a - sn * b;
          c[s * m + i] = sn * a + cs * b;
        }
        for (std::size_t i = 0; i < m; ++i) {
          const double a = q[i * m + p], b = q[i * m + s];
          q[i * m + p] = cs * a - sn * b;
          q[i * m + s] = sn * a + cs * b;
        }
      }
  }
  mu.assign(m, 0.0);
  for (std::size_t i = 0; i < m; ++i) mu[i] = std::max(c[i * m + i], 0.0);  // R is semidefinite
  // phi = L^-T Q
  phi.assign(m * m, 0.0);
  for (std::size_t col = 0; col < m; ++col)
    for (std::size_t i = m; i-- > 0;) {
      double s = q[i * m + col];
      for (std::size_t p = i + 1; p < m; ++p) s -= l[p * m + i] * phi[p * m + col];
      phi[i * m + col] = s / l[i * m + i];
    }
  return true;
}

ZenerModel zener_from_compliance(double unrelaxed_compliance, const std::vector<double>& t,
                                 const std::vector<double>& c) {
  // J(x) = J_U + sum c_j / (1 - x t_j) for i omega = -x on the negative real
  // axis: poles at x = 1/t_j, J increasing between them, so one zero in each
  // gap and one beyond the last pole (J tends to J_U > 0).
  std::vector<std::size_t> order(t.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return t[a] > t[b]; });
  std::vector<double> poles;
  std::vector<double> tt, cc;
  for (std::size_t j : order)
    if (t[j] > 0.0 && c[j] > 0.0) {
      poles.push_back(1.0 / t[j]);
      tt.push_back(t[j]);
      cc.push_back(c[j]);
    }
  auto j_of = [&](double x) {
    double s = unrelaxed_compliance;
    for (std::size_t k = 0; k < tt.size(); ++k) s += cc[k] / (1.0 - x * tt[k]);
    return s;
  };
  auto dj_of = [&](double x) {
    double s = 0.0;
    for (std::size_t k = 0; k < tt.size(); ++k) s += cc[k] * tt[k] / ((1.0 - x * tt[k]) * (1.0 - x * tt[k]));
    return s;
  };
  ZenerModel z;
  if (!(unrelaxed_compliance > 0.0)) throw std::invalid_argument("a Zener model needs an unrelaxed compliance");
  z.unrelaxed = 1.0 / unrelaxed_compliance;
  for (std::size_t k = 0; k < poles.size(); ++k) {
    double lo = poles[k], hi;
    if (k + 1 < poles.size()) {
      hi = poles[k + 1];
    } else {
      hi = 2.0 * lo;
      while (j_of(hi) <= 0.0) hi *= 2.0;
    }
    // bisection inside the gap (J runs from -inf to +inf across it)
    double a = lo, b = hi;
    for (int it = 0; it < 200 && b - a > 1e-15 * b; ++it) {
      const double mid = 0.5 * (a + b);
      if (mid <= a || mid >= b) break;
      (j_of(mid) < 0.0 ? a : b) = mid;
    }
    const double x0 = 0.5 * (a + b);
    z.tau.push_back(1.0 / x0);
    z.a.push_back(1.0 / (x0 * dj_of(x0)));
  }
  // increasing relaxation times
  std::vector<std::size_t> idx(z.tau.size());
  std::iota(idx.begin(), idx.end(), 0);
  std::sort(idx.begin(), idx.end(), [&](std::size_t p, std::size_t q) { return z.tau[p] < z.tau[q]; });
  ZenerModel sorted{z.unrelaxed, {}, {}};
  for (std::size_t i : idx) {
    sorted.tau.push_back(z.tau[i]);
    sorted.a.push_back(z.a[i]);
  }
  return sorted;
}

std::vector<double> nonnegative_least_squares(const std::vector<double>& a, std::size_t rows, std::size_t cols,
                                              const std::vector<double>& b, const std::vector<double>* start) {
  std::vector<double> x(cols, 0.0);
  std::vector<char> passive(cols, 0);
  auto gradient = [&]() {
    std::vector<double> w(cols, 0.0);
    for (std::size_t i = 0; i < rows; ++i) {
      double r = b[i];
      for (std::size_t c = 0; c < cols; ++c) r -= a[i * cols + c] * x[c];
      for (std::size_t c = 0; c < cols; ++c) w[c] += a[i * cols + c] * r;
    }
    return w;
  };
  // the least-squares solution on the passive set, stepping back to the
  // feasible set (and out of it the columns that reach zero) until it is
  // positive
  auto settle = [&]() {
    for (std::size_t inner = 0; inner < 3 * cols + 10; ++inner) {
      std::vector<std::size_t> p;
      for (std::size_t c = 0; c < cols; ++c)
        if (passive[c]) p.push_back(c);
      if (p.empty()) return;
      const std::vector<double> s = least_squares(a, rows, cols, p, b);
      bool positive = true;
      for (std::size_t c : p) positive = positive && s[c] > 0.0;
      if (positive) {
        x = s;
        return;
      }
      double alpha = 1.0;
      for (std::size_t c : p)
        if (s[c] <= 0.0 && x[c] - s[c] > 0.0) alpha = std::min(alpha, x[c] / (x[c] - s[c]));
      for (std::size_t c = 0; c < cols; ++c) x[c] += alpha * (s[c] - x[c]);
      for (std::size_t c : p)
        if (x[c] <= 1e-15) {
          x[c] = 0.0;
          passive[c] = 0;
        }
    }
  };
  if (start != nullptr && start->size() == cols) {
    for (std::size_t c = 0; c < cols; ++c)
      if ((*start)[c] > 0.0) {
        x[c] = (*start)[c];
        passive[c] = 1;
      }
    settle();
  }
  for (std::size_t outer = 0; outer < 3 * cols + 10; ++outer) {
    const std::vector<double> w = gradient();
    std::size_t t = cols;
    double best = 1e-12;
    for (std::size_t c = 0; c < cols; ++c)
      if (!passive[c] && w[c] > best) {
        best = w[c];
        t = c;
      }
    if (t == cols) break;
    passive[t] = 1;
    settle();
  }
  return x;
}

CompressedZener compress_zener(const ZenerModel& exact, double omega_lo, double omega_hi, int mechanisms) {
  return compress_zener([&](double w) { return exact.modulus(w); }, omega_lo, omega_hi, mechanisms);
}

CompressedZener compress_zener(const std::function<std::complex<double>(double)>& modulus, double omega_lo,
                               double omega_hi, int mechanisms) {
  // the band, 24 frequencies per decade, and the curve there
  std::vector<double> omegas;
  const double decades = std::max(std::log10(omega_hi / omega_lo), 1e-3);
  const int steps = std::max(2, static_cast<int>(std::ceil(24.0 * decades)));
  for (int i = 0; i <= steps; ++i) omegas.push_back(omega_lo * std::pow(10.0, decades * i / steps));
  std::vector<cplx> curve;
  for (double w : omegas) curve.push_back(modulus(w));
  // candidate relaxation times: 8 per decade, a decade beyond the band each side
  std::vector<double> tau;
  const double t_lo = 0.1 / omega_hi, t_hi = 10.0 / omega_lo;
  const int n_tau = std::max(2, static_cast<int>(std::ceil(8.0 * std::log10(t_hi / t_lo))));
  for (int i = 0; i <= n_tau; ++i) tau.push_back(t_lo * std::pow(t_hi / t_lo, static_cast<double>(i) / n_tau));
  const FitProblem f = fit_problem(curve, omegas, tau);
  std::vector<std::size_t> allowed(f.cols);
  std::iota(allowed.begin(), allowed.end(), 0);
  std::vector<double> x = nnls_on(f, allowed);
  // fewer mechanisms: leave out, one at a time, the one whose absence costs least
  auto support = [&](const std::vector<double>& v) {
    std::vector<std::size_t> s{0};
    for (std::size_t c = 1; c < f.cols; ++c)
      if (v[c] > 0.0) s.push_back(c);
    return s;
  };
  while (support(x).size() - 1 > static_cast<std::size_t>(std::max(mechanisms, 0))) {
    const std::vector<std::size_t> s = support(x);
    double best = std::numeric_limits<double>::infinity();
    std::vector<double> best_x;
    for (std::size_t drop = 1; drop < s.size(); ++drop) {
      std::vector<std::size_t> keep;
      for (std::size_t i = 0; i < s.size(); ++i)
        if (i != drop) keep.push_back(s[i]);
      std::vector<double> y = nnls_on(f, keep, &x);  // near the fit with every mechanism of the support
      const double r = residual(f, y);
      if (r < best) {
        best = r;
        best_x = std::move(y);
      }
    }
    x = std::move(best_x);
  }
  // the relaxation times kept, moved off the grid while that lowers the
  // misfit (a pattern search in log tau, the strengths refitted each time)
  std::vector<double> kept;
  for (std::size_t c = 1; c < f.cols; ++c)
    if (x[c] > 0.0) kept.push_back(tau[c - 1]);
  auto fit_of = [&](const std::vector<double>& times, std::vector<double>& strengths) {
    const FitProblem g = fit_problem(curve, omegas, times);
    std::vector<std::size_t> all(g.cols);
    std::iota(all.begin(), all.end(), 0);
    strengths = nnls_on(g, all);
    return residual(g, strengths);
  };
  std::vector<double> y;
  double best = fit_of(kept, y);
  for (double step = 0.125; step >= 1.0 / 256; step /= 2) {
    for (bool improved = true; improved;) {
      improved = false;
      for (std::size_t k = 0; k < kept.size(); ++k) {
        for (double factor : {std::pow(10.0, step), std::pow(10.0, -step)}) {
          std::vector<double> trial = kept, ty;
          trial[k] *= factor;
          const double r = fit_of(trial, ty);
          if (r < best * (1.0 - 1e-12)) {
            best = r;
            kept = std::move(trial);
            y = std::move(ty);
            improved = true;
          }
        }
      }
    }
  }
  CompressedZener out;
  out.model.unrelaxed = y[0] * f.scale;
  std::vector<std::size_t> order(kept.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return kept[a] < kept[b]; });
  for (std::size_t k : order) {
    if (y[k + 1] <= 0.0) continue;
    out.model.tau.push_back(kept[k]);
    out.model.a.push_back(y[k + 1] * f.scale);
  }
  // 1000/Q relative to the band's largest, or to 0.1 for a nearly lossless modulus
  double largest_q = kLosslessInverseQ;
  for (const cplx& e : curve) largest_q = std::max(largest_q, std::abs(inverse_q(e)));
  for (std::size_t i = 0; i < omegas.size(); ++i) {
    const cplx e = curve[i], m = out.model.modulus(omegas[i]);
    out.qinv_deviation = std::max(out.qinv_deviation, std::abs(inverse_q(m) - inverse_q(e)) / largest_q);
    out.velocity_deviation = std::max(out.velocity_deviation, std::abs(velocity_of(m) / velocity_of(e) - 1.0));
  }
  return out;
}

}  // namespace driver
