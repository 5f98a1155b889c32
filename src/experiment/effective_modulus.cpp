#include "experiment/effective_modulus.hpp"

#include <cmath>
#include <sstream>

#include "fem/local_unknowns.hpp"
#include "support/fortran_format.hpp"
#include "support/stop.hpp"

namespace driver {

using support::list_line;
using support::write_formatted;

namespace {

// A blank and 40 asterisks.
constexpr const char* kStars = " ****************************************";
constexpr const char* kResultFormat = "(g15.5,2x,g15.5)";

// Labels of the five lines of one block: velocity, 1000/Q, Q, Re and Im of p33.
struct BlockLabels {
  const char* vel;
  const char* qinv;
  const char* q;
  const char* re;
  const char* im;
};
constexpr BlockLabels kDeltavol1{"from deltavol1 Velocity(m/s) FE = ", "from deltavol1 1000/Q FE        = ",
                                 "from deltavol1  Q FE            = ", "from deltavol1 Re(p33) FE mstar      = ",
                                 "from deltavol1 Im(p33) FE mstar      = "};
constexpr BlockLabels kDeltavol3{"from deltavol3 Velocity(m/s) FE = ", "from deltavol3 1000/Q FE        = ",
                                 "from deltavol3  Q FE            = ", "from deltavol3 Re(p33) FE   mstar    = ",
                                 "from deltavol3 Im(p33) FE   mstar    = "};
constexpr BlockLabels kDeltavol{"from deltavol Velocity(m/s) FE = ", "from deltavol 1000/Q FE        = ",
                                "from deltavol  Q FE            = ", "from deltavol Re(p33) FE  mstar     = ",
                                "from deltavol Im(p33) FE  mstar     = "};

void five_lines(std::ostream& out, const BlockLabels& l, const CompressibilityResult& r) {
  list_line(out, {l.vel, r.vel_fe});
  list_line(out, {l.qinv, r.qinv_fe});
  list_line(out, {l.q, r.q_fe});
  list_line(out, {l.re, r.mstar.real()});
  list_line(out, {l.im, r.mstar.imag()});
}

// A lossless sample has Q = +Infinity and 1000/Q = 0: the one infinity a
// result may hold. Anything else that is not a finite number ends the run.
bool finite_result(cplx modulus, double vel_fe, double q_fe, double qinv_fe) {
  const bool lossless = modulus.imag() == 0.0 && std::isinf(q_fe) && qinv_fe == 0.0;
  return std::isfinite(modulus.real()) && std::isfinite(modulus.imag()) && std::isfinite(vel_fe) &&
         (lossless || (std::isfinite(q_fe) && std::isfinite(qinv_fe)));
}

void check_finite(const char* quantity, cplx modulus, double vel_fe, double q_fe, double qinv_fe) {
  if (finite_result(modulus, vel_fe, q_fe, qinv_fe)) return;
  std::ostringstream m;
  m.precision(17);
  m << quantity << " is not a finite number: modulus (" << modulus.real() << ", " << modulus.imag()
    << ") Pa, velocity " << vel_fe << " m/s, Q " << q_fe << ", 1000/Q " << qinv_fe;
  throw support::Failure(support::kStatusUndefinedCoef, m.str());
}

}  // namespace

CompressibilityResult compressibility_modulus(cplx deltavol, double sample_area, double rob_med) {
  CompressibilityResult r;
  const cplx strain = deltavol / sample_area;
  r.mstar = -(1.0 / strain);  // unit compressive stress over the strain
  r.q_fe = r.mstar.real() / r.mstar.imag();
  r.qinv_fe = 1000.0 / r.q_fe;
  const cplx v = std::sqrt(r.mstar / rob_med);  // complex velocity
  r.vel_fe = 1.0 / (1.0 / v).real();             // phase velocity from the real slowness
  return r;
}

ShearResult shear_modulus(const std::vector<cplx>& z, const fem::DofMap& xnod, const fem::ElementSizes& sizes,
                          double rob_med) {
  const int nx = sizes.nx(), ny = sizes.ny();
  auto zu = [&](int j, int l) { return z[static_cast<std::size_t>(xnod((ny - 1) * nx + j, l) - 1)]; };
  ShearResult r;
  if (sizes.is_uniform()) {
    const double height = ny * sizes.height(1);
    // Mean horizontal solid-1 displacement of the nx + 1 top nodes: the
    // top-left corner of the sample, then the top-right node of every top cell.
    cplx sum = zu(1, fem::solid1_x(fem::Node::TopLeft)) / height;
    for (int j = 1; j <= nx; ++j) sum += zu(j, fem::solid1_x(fem::Node::TopRight)) / height;
    r.ctita = sum / static_cast<double>(nx + 1);
  } else {
    // Elements of different widths: the mean over the top edge, each top
    // element's width weighting the mean of its two nodes.
    cplx sum = 0.0;
    for (int j = 1; j <= nx; ++j)
      sum += sizes.width(j) * 0.5 * (zu(j, fem::solid1_x(fem::Node::TopLeft)) + zu(j, fem::solid1_x(fem::Node::TopRight)));
    r.ctita = sum / (sizes.total_width() * sizes.total_height());
  }
  r.cmu = 1.0 / r.ctita;  // unit tangential stress over the shear strain
  if (std::abs(r.cmu.imag()) <= 1e-14) r.cmu.imag(0.0);
  const cplx v = std::sqrt(r.cmu / rob_med);
  r.vel_fe = static_cast<float>(v.real());
  r.q_fe = static_cast<float>(r.cmu.real() / r.cmu.imag());
  r.qinv_fe = 1000.0 / static_cast<double>(r.q_fe);
  return r;
}

CycleSummary effective_modulus(const Profile& profile, const std::vector<cplx>& z, const fem::DofMap& xnod,
                               const ModulusInputs& in, std::ostream& out, std::ostream& velocity_file,
                               std::ostream& inverse_q_file) {
  CycleSummary summary;
  if (profile.modulus_trace == ModulusTrace::Shear) {
    const ShearResult r = in.sizes != nullptr ? shear_modulus(z, xnod, *in.sizes, in.rob_med)
                                              : shear_modulus(z, xnod, in.nx, in.ny, in.h, in.rob_med);
    check_finite("the effective shear modulus", r.cmu, r.vel_fe, r.q_fe, r.qinv_fe);
    summary.shear = r;
    list_line(out, {"tangent angle ctita", r.ctita});
    list_line(out, {"Velocity(m/s) FE             = ", r.vel_fe});
    list_line(out, {"1000/Q  FE                   = ", r.qinv_fe});
    list_line(out, {"Re(cmu) FE                   = ", r.cmu.real()});
    list_line(out, {"Im(cmu) FE                   = ", r.cmu.imag()});
    write_formatted(velocity_file, kResultFormat, {in.phi_layer_1, static_cast<double>(r.vel_fe)});
    write_formatted(inverse_q_file, kResultFormat, {in.phi_layer_1, r.qinv_fe});
    return summary;
  }

  // Compressibility test: change of the sample area from the vertical
  // displacement of the top-right node of every top cell (the top-left corner
  // of the sample does not enter), for solid 1 and solid 3.
  cplx deltavol1 = 0.0;
  cplx deltavol3 = 0.0;
  const bool uniform = in.sizes == nullptr || in.sizes->is_uniform();
  for (int j = 1; j <= in.nx; ++j) {
    const int e = (in.ny - 1) * in.nx + j;
    auto zu = [&](int l) { return z[static_cast<std::size_t>(xnod(e, l) - 1)]; };
    if (uniform) {
      deltavol1 += in.h * zu(fem::solid1_y(fem::Node::TopRight));
      deltavol3 += in.h * zu(fem::solid3_y(fem::Node::TopRight));
    } else {
      // elements of different widths: the top edge integrated element by element
      const double half = 0.5 * in.sizes->width(j);
      deltavol1 += half * (zu(fem::solid1_y(fem::Node::TopLeft)) + zu(fem::solid1_y(fem::Node::TopRight)));
      deltavol3 += half * (zu(fem::solid3_y(fem::Node::TopLeft)) + zu(fem::solid3_y(fem::Node::TopRight)));
    }
  }
  const cplx deltavol = in.s1 * deltavol1 + in.s3 * deltavol3;
  const double sample_area =
      uniform ? in.nx * in.sample_length * in.h : in.sizes->total_width() * in.sizes->total_height();
  const CompressibilityResult r1 = compressibility_modulus(deltavol1, sample_area, in.rob_med);
  const CompressibilityResult r3 = compressibility_modulus(deltavol3, sample_area, in.rob_med);
  const CompressibilityResult r = compressibility_modulus(deltavol, sample_area, in.rob_med);
  summary.deltavol1 = r1;
  summary.deltavol3 = r3;
  summary.weighted = r;

  const bool stars = profile.modulus_trace == ModulusTrace::StarredBlocks;
  list_line(out, {" h ", in.h});
  list_line(out, {});
  list_line(out, {"deltavol1=", deltavol1.real(), deltavol1.imag()});
  list_line(out, {});
  list_line(out, {});
  list_line(out, {"deltavol3=", deltavol3.real(), deltavol3.imag()});
  list_line(out, {});
  list_line(out, {stars ? " in driver s1, s3 " : "s1, s3 ", in.s1, in.s3});
  list_line(out, {});
  list_line(out, {});
  list_line(out, {"deltavol=", deltavol.real(), deltavol.imag()});

  // Each block is checked before it is written (the blocks before it stand).
  auto check = [](const char* quantity, const CompressibilityResult& res) {
    check_finite(quantity, res.mstar, res.vel_fe, res.q_fe, res.qinv_fe);
  };
  auto block = [&](const BlockLabels& labels, const CompressibilityResult& res) {
    if (stars) {
      list_line(out, {kStars});
      list_line(out, {});
    }
    five_lines(out, labels, res);
    list_line(out, {});
    if (stars) list_line(out, {kStars});
  };
  check("the effective modulus from deltavol1", r1);
  block(kDeltavol1, r1);
  if (profile.velocity_file_free_format) {
    list_line(velocity_file, {in.phi_layer_1, r1.vel_fe});
  } else {
    write_formatted(velocity_file, kResultFormat, {in.phi_layer_1, r1.vel_fe});
  }
  write_formatted(inverse_q_file, kResultFormat, {in.phi_layer_1, r1.qinv_fe});
  check("the effective modulus from deltavol3", r3);
  block(kDeltavol3, r3);
  if (!stars) list_line(out, {});
  check("the effective modulus from deltavol", r);
  if (stars) {
    block(kDeltavol, r);
  } else {
    five_lines(out, kDeltavol, r);
  }
  return summary;
}

}  // namespace driver
