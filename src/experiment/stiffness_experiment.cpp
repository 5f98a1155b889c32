/*
 * Runs the stiffness program. The profile reuses comptest's and swaps in the stiffness and angles
 * tables. A StiffnessMeshSolve runs the three strain tests for each frequency and packs the result
 * into eight complex values. unpack turns these back into an EquivalentStiffness. read prints the
 * moduli and their checks, stops the run when a check fails, and otherwise writes one row to
 * stiffness.dat and one row per angle to angles.dat. read uses the rho_ set by prepare, which is 0
 * until prepare has run.
 */
#include "experiment/stiffness_experiment.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "experiment/equivalent_medium.hpp"
#include "fem/global_system.hpp"
#include "fem/grid_ordering.hpp"
#include "rockphysics/volume_fractions.hpp"
#include "support/fortran_format.hpp"
#include "support/stop.hpp"

namespace driver {

using support::list_line;

const Profile& stiffness_profile() {
  // The lambda runs once, on the first call; every later call returns the same built profile.
  static const Profile p = [] {
    Profile q = comptest_profile();
    q.name = "stiffness";
    q.description =
        "Complex stiffness C11, C13, C33, C55 of the equivalent medium of a 2D three-phase\n"
        "porous sample from three strain-controlled tests (X: e_xx = 1, Z: e_zz = 1, S:\n"
        "shear), both solids following the boundary; velocity and 1000/Q of the qP and qSV\n"
        "waves of that medium from 0 to 90 degrees from the vertical.";
    q.sweep_table = "stiffness.dat";
    // every modulus, its 1000/Q from its complex value; the velocities of the
    // moduli that are a wave of their own: C33 and C11 the qP waves at 0 and
    // 90 degrees from the vertical, C55 the qSV wave at 0 degrees (C13, a
    // coupling term, has none)
    q.ensemble_table = "ensemble_stiffness.dat";
    // Drops comptest's ensemble quantities so that only the ones built below remain.
    q.ensemble_quantities.clear();
    const struct {
      const char* c;
      const char* wave;  // column of angles.dat, "" for none
      double angle;
    } moduli[] = {{"C11", "vel_qP(m/s)", 90.0}, {"C13", "", 0.0}, {"C33", "vel_qP(m/s)", 0.0}, {"C55", "vel_qSV(m/s)", 0.0}};
    for (const auto& m : moduli) {
      const std::string c = m.c;
      q.ensemble_quantities.push_back(table_column("Re_" + c + "(Pa)", "stiffness.dat", "Re_" + c + "(Pa)"));
      // The empty wave string marks C13, the only entry with no velocity column.
      if (*m.wave != '\0') {
        q.ensemble_quantities.push_back(
            column_where("vel_" + c + "(m/s)", "angles.dat", m.wave, "angle_from_vertical(deg)", m.angle));
      }
      q.ensemble_quantities.push_back(
          inverse_q_of("1000/Q_" + c, "stiffness.dat", "Im_" + c + "(Pa)", "Re_" + c + "(Pa)"));
    }
    return q;
  }();
  return p;
}

namespace {

constexpr const char* kStiffnessFile = "stiffness.dat";
constexpr const char* kAnglesFile = "angles.dat";
// From 0 to 90 in steps of 5 gives 19 rows of angles.dat per frequency.
constexpr int kAngleStep = 5;  // degrees, 0 to 90 in angles.dat

// For example, 10e9 + 0.05e9 i gives 1000 * 0.05 / 10 = 5. A zero real part gives an infinite or
// NaN result.
double inverse_q(cplx c) { return 1000.0 * c.imag() / c.real(); }

bool finite(cplx c) { return std::isfinite(c.real()) && std::isfinite(c.imag()); }

void put(std::ostream& os, double v) {
  char buf[40];
  // %.17g keeps enough digits to read the double back exactly; the leading space separates the
  // columns.
  std::snprintf(buf, sizeof buf, " %.17g", v);
  os << buf;
}

// What a frequency hands back: the five readings and the three dissipations
// (as real parts), in this order.
constexpr std::size_t kPackedValues = 8;

// The dissipations go in as complex values with a zero imaginary part. unpack reads them back by
// position, so both must keep this order.
std::vector<cplx> pack(const EquivalentStiffness& e) {
  return {e.c11, e.c13, e.c31, e.c33, e.c55, e.dissipation[0], e.dissipation[1], e.dissipation[2]};
}

EquivalentStiffness unpack(const std::vector<cplx>& v) {
  // Anything other than the eight values from pack is a fault of the caller, not of the data.
  if (v.size() != kPackedValues) throw std::logic_error("the stiffness tests handed back a wrong count of values");
  EquivalentStiffness e;
  e.c11 = v[0];
  e.c13 = v[1];
  e.c31 = v[2];
  e.c33 = v[3];
  e.c55 = v[4];
  // Only the real parts are kept; pack stored the dissipations with a zero imaginary part.
  for (std::size_t a = 0; a < 3; ++a) e.dissipation[a] = v[5 + a].real();
  // The packed values carry no check results. The reciprocity, energy balance and passivity that
  // read tests are read from e after this call.
  stiffness_checks(e);
  return e;
}

// The three tests on one mesh: X and Z share a factorization, S has its own.
class StiffnessMeshSolve : public MeshSolve {
 public:
  // sample_ refers to pattern_, and tests_ to sample_. Members are built in their declaration
  // order, so pattern_, sample_, tests_ must stay declared in that order.
  StiffnessMeshSolve(const fem::Mesh& mesh, const SolveSetup& setup)
      : pattern_(fem::build_yale_pattern(mesh.xnod())),
        sample_{mesh.xnod(), pattern_, mesh.elastic(), mesh.inertial(), mesh.sizes(), mesh.h()},
        tests_(sample_,
               {.pivot_order = fem::grid_pivot_order(mesh.nx(), mesh.ny()),
                .mixed_precision = setup.mixed_precision,
                .concurrent_factorizations = setup.concurrent_factorizations},
               setup.one_frequency) {}

  // In the run's own process each matrix is analysed on its first
  // factorization (a run of one frequency then never holds both analyses
  // and factors); worker processes inherit both analyses.
  solver::Outcome analyse(double omega, bool before_workers) override {
    // Outside the run's own process this returns a default outcome and does nothing. The analysis
    // then happens on the first factorization, as the comment above says.
    if (!before_workers) return {};
    return tests_.analyse(omega);
  }

  solver::Outcome solve(double omega, std::vector<cplx>& values) override {
    EquivalentStiffness e;
    const solver::Outcome o = tests_.solve(omega, e);
    // On a failed outcome values is left as it was.
    if (o.status == solver::Outcome::Status::Ok) values = pack(e);
    return o;
  }

  void release_factors() override { tests_.release_factors(); }

 private:
  fem::YalePattern pattern_;
  StiffnessSample sample_;
  StiffnessTests tests_;
};

}  // namespace

// Each cell adds phi1 ro1 + phi ro2 + phi3 ro3 for its material m, and the sum is divided by the
// cell count. For example, a cell with fractions 0.7, 0.2, 0.1 and densities 2650, 1000, 2000 adds
// 1855 + 200 + 200 = 2255. Note that phi(j, k) itself stands as the fraction of phase 2.
double mean_bulk_density(const input::RunParameters& run, const input::LayerTable& layers,
                         const support::CellArray<int>& matnum, const support::CellArray<double>& phi) {
  double sum = 0.0;
  for (int j = 1; j <= run.nx; ++j) {
    for (int k = 1; k <= run.ny; ++k) {
      const int m = matnum(j, k);
      const rockphysics::CellFractions f = rockphysics::volume_fractions(run.key_model, layers, m, phi(j, k));
      sum += f.phi1 * layers.ro1(m) + phi(j, k) * layers.ro2(m) + f.phi3 * layers.ro3(m);
    }
  }
  // Both counts are cast to double before the product, so a large grid cannot overflow int.
  return sum / (static_cast<double>(run.nx) * static_cast<double>(run.ny));
}

std::vector<ResultFile> StiffnessExperiment::result_files() const {
  return {{kStiffnessFile, true}, {kAnglesFile, true}};
}

void StiffnessExperiment::write_headers(ResultStreams& files, const std::string&,
                                        const TableColumns& columns) const {
  // The column order must match the order in which read writes its values. read writes 13 fixed
  // values, then the refinement triple when a converged result exists, then the estimate when it
  // is not NaN. These optional columns must appear in the same cases as columns.converge and
  // columns.reduced.
  files.stream(kStiffnessFile) << "# frec(Hz) omega(rad/s) Re_C11(Pa) Im_C11(Pa) Re_C13(Pa) Im_C13(Pa) Re_C33(Pa) "
                                  "Im_C33(Pa) Re_C55(Pa) Im_C55(Pa) reciprocity energy_balance passivity"
                               << (columns.converge ? (columns.graded ? " level err_modulus err_1000/Q"
                                                                      : " K err_modulus err_1000/Q")
                                                    : "")
                               << (columns.reduced ? " est_residual" : "") << "\n";
  files.stream(kAnglesFile)
      << "# frec(Hz) angle_from_vertical(deg) vel_qP(m/s) 1000/Q_qP vel_qSV(m/s) 1000/Q_qSV\n";
}

void StiffnessExperiment::check_cells(const Sample& sample, std::ostream& out) const {
  check_friction_forms(sample.inertial, sample.file.run.nx, sample.file.run.ny, out);
}

void StiffnessExperiment::prepare(const Sample& sample, std::ostream& out) {
  // read needs this value for the Christoffel waves.
  rho_ = mean_bulk_density(sample.file.run, sample.file.layers, sample.matnum, sample.phi);
  list_line(out, {"mean bulk density of the cells rho (kg/m**3)", rho_});
}

std::unique_ptr<MeshSolve> StiffnessExperiment::solve_on(const fem::Mesh& mesh, const SolveSetup& setup) const {
  return std::make_unique<StiffnessMeshSolve>(mesh, setup);
}

// The three tests, their unknowns held at the affine field of each; no load.
std::vector<LinearProblem> StiffnessExperiment::linear_problems(const fem::Mesh& mesh) const {
  std::vector<LinearProblem> problems;
  // The order X, Z, S sets the indices the other methods rely on. values_from reads
  // solutions[0..2] in this order, and the a and b indices of conjugate_readings (0, 1, 2) count
  // in it too.
  for (StrainTest t : {StrainTest::X, StrainTest::Z, StrainTest::S}) {
    LinearProblem p;
    p.held = strain_test_prescribed(t, mesh.xnod(), mesh.sizes());
    // The strains come only from the held values; the load is zero on every unknown.
    p.load.assign(static_cast<std::size_t>(mesh.unknowns()), cplx(0.0, 0.0));
    problems.push_back(std::move(p));
  }
  return problems;
}

std::vector<cplx> StiffnessExperiment::values_from(const fem::Mesh& mesh, double omega,
                                                   const std::vector<std::vector<cplx>>& solutions) const {
  // The three solutions must come in the order of linear_problems: X, Z, S.
  if (solutions.size() != 3) throw std::logic_error("the stiffness tests read three solutions");
  const fem::YalePattern no_pattern;
  const StiffnessSample sample{mesh.xnod(), no_pattern, mesh.elastic(), mesh.inertial(), mesh.sizes(), mesh.h()};
  const fem::Prescribed x = strain_test_prescribed(StrainTest::X, mesh.xnod(), mesh.sizes());
  const fem::Prescribed z = strain_test_prescribed(StrainTest::Z, mesh.xnod(), mesh.sizes());
  const fem::Prescribed s = strain_test_prescribed(StrainTest::S, mesh.xnod(), mesh.sizes());
  // The pointers point to locals of this call, which outlive read_equivalent_stiffness.
  return pack(read_equivalent_stiffness(sample, {&x, &z, &s}, omega, {&solutions[0], &solutions[1], &solutions[2]}));
}

std::vector<cplx> StiffnessExperiment::moduli(const fem::Mesh&, const std::vector<cplx>& values) const {
  const EquivalentStiffness e = unpack(values);
  // The modulus indices of conjugate_readings count in this order: C11 0, C13 1, C31 2, C33 3, C55
  // 4.
  return {e.c11, e.c13, e.c31, e.c33, e.c55};
}

// moduli(): C11, C13 (test Z read with X's values), C31, C33, C55
std::vector<ConjugateReading> StiffnessExperiment::conjugate_readings() const {
  // a and b are test indices (X 0, Z 1, S 2). C13 pairs test Z with X's values, and it is the only
  // reading with passive false.
  return {{.name = "C11", .a = 0, .b = 0, .modulus = 0},
          {.name = "C13", .a = 1, .b = 0, .modulus = 1, .passive = false},
          {.name = "C33", .a = 1, .b = 1, .modulus = 3},
          {.name = "C55", .a = 2, .b = 2, .modulus = 4}};
}

std::vector<MainReading> StiffnessExperiment::main_readings(const fem::Mesh&, const std::vector<cplx>& values) const {
  const TiStiffness c = unpack(values).moduli();
  // a change of 1000/Q below 0.01 is measured against 0.01: a lossless
  // modulus (1000/Q of rounding) converges in its real part
  auto reading = [](cplx m) { return MainReading{m, inverse_q(m), 0.01}; };
  // C13 gets NaN as its 1000/Q because it has no loss of its own as a coupling term.
  return {reading(c.c11), {c.c13, std::numeric_limits<double>::quiet_NaN()}, reading(c.c33), reading(c.c55)};
}

void StiffnessExperiment::read(const fem::Mesh&, const Cycle& cycle, const std::vector<cplx>& values,
                               ResultStreams& files, std::ostream& out) {
  const double frec = cycle.frec;
  const EquivalentStiffness e = unpack(values);
  const TiStiffness c = e.moduli();
  // Non-finite moduli stop the run before anything about this frequency is printed or written.
  if (!finite(c.c11) || !finite(c.c13) || !finite(c.c33) || !finite(c.c55)) {
    throw support::Failure(support::kStatusUndefinedCoef,
                           "the stiffness of the equivalent medium is not a finite number at " +
                               std::to_string(frec) + " Hz");
  }
  // The worst of the three tests, X, Z and S, stands for the energy balance.
  const double energy = std::max({e.energy_balance[0], e.energy_balance[1], e.energy_balance[2]});

  list_line(out, {});
  list_line(out, {" ***** stiffness of the equivalent medium *****"});
  for (const auto& [label, m] : {std::pair<const char*, cplx>{"C11 (Pa): Re, Im, 1000/Q ", c.c11},
                                 {"C13 (Pa): Re, Im, 1000/Q ", c.c13},
                                 {"C33 (Pa): Re, Im, 1000/Q ", c.c33},
                                 {"C55 (Pa): Re, Im, 1000/Q ", c.c55}})
    list_line(out, {label, m.real(), m.imag(), inverse_q(m)});
  list_line(out, {"reciprocity |C13-C31|/|C13| = ", e.reciprocity});
  list_line(out, {"energy balance |Im Caa-Da|/|Caa|, a = X, Z, S ", e.energy_balance[0], e.energy_balance[1],
                  e.energy_balance[2]});
  list_line(out, {"passivity: smallest eigenvalue of Im C / max|C| = ", e.passivity});
  // The printed listing shows only three angles; angles.dat gets all 19.
  for (int angle : {0, 45, 90}) {
    const WavesAtAngle w = christoffel(c, rho_, angle);
    list_line(out, {"qP  angle(deg), velocity(m/s), 1000/Q ", angle, w.vp, w.qinv_p});
    list_line(out, {"qSV angle(deg), velocity(m/s), 1000/Q ", angle, w.vs, w.qinv_s});
  }
  // A failed check is a fault of the computation: no row for it in the files.
  const bool reciprocal = e.reciprocity <= kCheckTolerance;
  const bool balanced = energy <= kCheckTolerance;
  const bool passive = e.passivity >= -kCheckTolerance;
  // The listing above has already been printed, so the failing values are visible there even
  // though no file row is written.
  if (!reciprocal || !balanced || !passive) {
    char text[240];
    std::snprintf(text, sizeof text,
                  "check of the equivalent medium failed at %.6g Hz (limit %.0e): reciprocity %.3e, energy "
                  "balance %.3e, passivity %.3e",
                  frec, kCheckTolerance, e.reciprocity, energy, e.passivity);
    throw support::Failure(support::kStatusUndefinedCoef, text);
  }
  std::ostream& st = files.stream(kStiffnessFile);
  for (double v : {frec, cycle.omega, c.c11.real(), c.c11.imag(), c.c13.real(), c.c13.imag(), c.c33.real(),
                   c.c33.imag(), c.c55.real(), c.c55.imag(), e.reciprocity, energy, e.passivity})
    put(st, v);
  // Three more columns appear only when a converged result exists. These must line up with the
  // header's convergence columns.
  if (cycle.converged != nullptr) {
    st << ' ' << cycle.converged->refine;
    put(st, cycle.converged->modulus_change);
    put(st, cycle.converged->qinv_change);
  }
  // A NaN estimate means there is no est_residual column.
  if (!std::isnan(cycle.estimate)) put(st, cycle.estimate);
  st << '\n';
  for (int angle = 0; angle <= 90; angle += kAngleStep) {
    const WavesAtAngle w = christoffel(c, rho_, angle);
    // Each angle is one row of frec, angle and the two waves' velocity and 1000/Q.
    std::ostream& an = files.stream(kAnglesFile);
    for (double v : {frec, static_cast<double>(angle), w.vp, w.qinv_p, w.vs, w.qinv_s}) put(an, v);
    an << '\n';
  }
}

}  // namespace driver
