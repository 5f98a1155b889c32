#include "run/zener_file.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <numeric>

#include "run/zener.hpp"

namespace driver {
namespace {

void put(std::ostream& os, double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, " %.17g", v);
  os << buf;
}

// The curve of a sum of Debye terms, constant + sum c_j / (1 + i omega t_j).
cplx debye(const ReducedModel::Debye& d, double omega) {
  cplx f(d.constant, 0.0);
  for (std::size_t j = 0; j < d.t.size(); ++j) f += d.c[j] / cplx(1.0, omega * d.t[j]);
  return f;
}

// The reading as the reduced model gives it at omega.
cplx model_reading(const Experiment& experiment, const ReducedPlan& plan, const ConjugateReading& r, double omega) {
  double estimate = 0.0;
  const auto z = plan.model().solve(omega, estimate);
  return experiment.moduli(plan.mesh(), experiment.values_from(plan.mesh(), omega, z)).at(r.modulus);
}

// The Zener model of one reading, or why there is none.
bool exact_zener(const Experiment& experiment, const ReducedPlan& plan, const ConjugateReading& r, double lo,
                 double hi, ZenerModel& z, std::string& why) {
  ReducedModel::Debye d;
  if (!(r.of_load ? plan.model().load_work(r.a, d) : plan.model().held_work(r.a, r.b, d))) {
    why = "the reading is not the work of the test's own load or held values here";
    return false;
  }
  // the reading is a constant multiple (the sample's area or volume, a sign)
  // of the work, or of its reciprocal: found at both ends and checked
  const cplx m_lo = model_reading(experiment, plan, r, lo), m_hi = model_reading(experiment, plan, r, hi);
  const cplx k_lo = r.of_load ? m_lo * debye(d, lo) : m_lo / debye(d, lo);
  const cplx k_hi = r.of_load ? m_hi * debye(d, hi) : m_hi / debye(d, hi);
  if (std::abs(k_lo - k_hi) > 1e-7 * std::abs(k_lo) || std::abs(k_lo.imag()) > 1e-7 * std::abs(k_lo)) {
    char detail[160];
    std::snprintf(detail, sizeof detail, " (%.6g%+.6gi at the lowest frequency, %.6g%+.6gi at the highest)", k_lo.real(), k_lo.imag(), k_hi.real(), k_hi.imag());
    why = std::string("the reading is not proportional to the work of the load") + detail;
    return false;
  }
  const double k = 0.5 * (k_lo.real() + k_hi.real());
  if (r.of_load) {
    // compliance J = W / k. Modes relaxing far above the band are its
    // unrelaxed part: the fastest ones are taken as such while the change
    // that makes at the band's top, c_j omega t_j, adds up to less than
    // 1e-8 of |J| there (the compliance of the projected system has no
    // unrelaxed part of its own when every mode of the basis has friction).
    std::vector<std::size_t> order(d.t.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return d.t[a] < d.t[b]; });
    const double j_top = std::abs(debye(d, hi)) / std::abs(k);
    double unrelaxed = d.constant / k, folded = 0.0;
    std::vector<double> t, c;
    for (std::size_t j : order) {
      const double cj = d.c[j] / k;
      if (t.empty() && folded + std::abs(cj) * hi * d.t[j] < 1e-8 * j_top) {
        folded += std::abs(cj) * hi * d.t[j];
        unrelaxed += cj;
      } else {
        t.push_back(d.t[j]);
        c.push_back(cj);
      }
    }
    if (!(unrelaxed > 0.0)) {
      why = "the compliance has no unrelaxed part within the band's resolution";
      return false;
    }
    // modes that hardly move the compliance (|c_j| below 1e-12 of it) are
    // left out: each changes it by less than that, and their zeros would sit
    // on their poles, where a strength cannot be computed
    double total = unrelaxed;
    for (double cj : c) total += std::abs(cj);
    std::vector<double> tk, ck;
    for (std::size_t j = 0; j < t.size(); ++j)
      if (std::abs(c[j]) > 1e-12 * total) {
        tk.push_back(t[j]);
        ck.push_back(c[j]);
      }
    t = std::move(tk);
    c = std::move(ck);
    z = zener_from_compliance(unrelaxed, t, c);
  } else {
    z.unrelaxed = k * d.constant;
    std::vector<std::size_t> order(d.t.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return d.t[a] < d.t[b]; });
    for (std::size_t j : order) {
      z.tau.push_back(d.t[j]);
      z.a.push_back(-k * d.c[j]);
    }
  }
  // the model's own curve within rounding of the reduced model's
  for (double w : {lo, std::sqrt(lo * hi), hi}) {
    const cplx want = model_reading(experiment, plan, r, w);
    if (std::abs(z.modulus(w) - want) > 1e-6 * std::abs(want)) {
      why = "the pencil's model does not reproduce the computed curve";
      return false;
    }
  }
  return true;
}

}  // namespace

void write_zener_file(const Experiment& experiment, const ReducedPlan& plan, double omega_lo, double omega_hi,
                      int mechanisms, const std::string& data_label, std::ostream& file) {
  const double two_pi = 2.0 * std::numbers::pi;
  std::string name = data_label;
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  file << "# " << experiment.profile().name << ", data file: " << name
       << ": generalized Zener model of the equivalent medium, from the pencil of the reduced model\n"
       << "# M(omega) = M_U - sum_j a_j / (1 + i omega tau_j), omega = 2 pi f (rad/s); relaxed modulus M_R = M_U - "
          "sum_j a_j\n"
       << "# as standard linear solids: tau_sigma_j = tau_j, tau_epsilon_j = tau_j (1 + a_j / M_R), "
          "M(omega) = M_R [1 - L + sum_j (1 + i omega tau_epsilon_j) / (1 + i omega tau_sigma_j)]\n";
  char band[160];
  std::snprintf(band, sizeof band, "# band %.6g to %.6g Hz; fitted with at most %d mechanisms, a_j >= 0\n",
                omega_lo / two_pi, omega_hi / two_pi, mechanisms);
  file << band
       << "# deviations over the band: 1000/Q (relative to its largest value on the band, or to 0.1 when that is "
          "smaller), phase velocity (relative)\n";
  for (const ConjugateReading& r : experiment.conjugate_readings()) {
    ZenerModel exact;
    std::string why;
    const bool has_pencil_model = exact_zener(experiment, plan, r, omega_lo, omega_hi, exact, why);
    if (!has_pencil_model && !r.passive) {
      file << "# " << r.name << ": no Zener model (" << why << ")\n";
      continue;
    }
    if (r.passive) {
      // fitted to the pencil's model, or else to the reduced model's curve itself
      const CompressedZener fit =
          has_pencil_model ? compress_zener(exact, omega_lo, omega_hi, mechanisms)
                           : compress_zener([&](double w) { return model_reading(experiment, plan, r, w); }, omega_lo,
                                            omega_hi, mechanisms);
      file << "# " << r.name << " fitted: reading mechanisms M_U(Pa) M_R(Pa) deviation_1000/Q deviation_velocity\n"
           << r.name << ' ' << fit.model.tau.size();
      for (double v : {fit.model.unrelaxed, fit.model.relaxed(), fit.qinv_deviation, fit.velocity_deviation})
        put(file, v);
      file << "\n# " << r.name << " fitted: reading j tau_j(s) a_j(Pa) tau_sigma_j(s) tau_epsilon_j(s)\n";
      for (std::size_t j = 0; j < fit.model.tau.size(); ++j) {
        file << r.name << ' ' << j + 1;
        for (double v : {fit.model.tau[j], fit.model.a[j], fit.model.tau[j],
                         fit.model.tau[j] * (1.0 + fit.model.a[j] / fit.model.relaxed())})
          put(file, v);
        file << '\n';
      }
    }
    if (!has_pencil_model) {
      file << "# " << r.name << " pencil: not written (" << why << "); fitted to the computed curve\n";
      continue;
    }
    file << "# " << r.name << " pencil (every mechanism, not fitted" << (r.passive ? "" : "; a coupling term, a_j of either sign")
         << "): reading M_U(Pa) M_R(Pa), then reading j tau_j(s) a_j(Pa)\n"
         << r.name << "_pencil";
    put(file, exact.unrelaxed);
    put(file, exact.relaxed());
    file << '\n';
    for (std::size_t j = 0; j < exact.tau.size(); ++j) {
      file << r.name << "_pencil " << j + 1;
      put(file, exact.tau[j]);
      put(file, exact.a[j]);
      file << '\n';
    }
  }
}

}  // namespace driver
