#include "experiment/modulus_experiment.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>

#include "experiment/effective_modulus.hpp"
#include "experiment/pressure_field.hpp"
#include "experiment/solver_outcome.hpp"
#include "fem/boundary_conditions.hpp"
#include "fem/global_system.hpp"
#include "fem/grid_ordering.hpp"
#include "support/fortran_format.hpp"

namespace driver {
namespace {

using support::list_line;

constexpr const char* kFort16 = "fort.16";
constexpr const char* kFort17 = "fort.17";
constexpr const char* kFort54 = "fort.54";
constexpr const char* kFort18 = "fort.18";

// Frees the matrix of a system handed to the solver (its unknowns and
// right-hand side stay): the factorization then works in that memory
// instead of touching fresh pages.
void release_matrix(fem::YaleSystem& system) {
  decltype(system.ia)().swap(system.ia);
  decltype(system.ja)().swap(system.ja);
  decltype(system.avec)().swap(system.avec);
}

// One system per frequency, with the conditions of the test built into the
// element rows; the pattern analysed on the first frequency's values.
class ModulusMeshSolve : public MeshSolve {
 public:
  ModulusMeshSolve(const fem::Mesh& mesh, const fem::ElementVariant& element, const SolveSetup& setup)
      : mesh_(mesh),
        element_(element),
        one_frequency_(setup.one_frequency),
        pattern_(fem::build_yale_pattern(mesh.xnod())),
        sparse_(solver::make_solver({.pivot_order = fem::grid_pivot_order(mesh.nx(), mesh.ny()),
                                     .mixed_precision = setup.mixed_precision,
                                     .concurrent_factorizations = setup.concurrent_factorizations})) {}

  solver::Outcome analyse(double omega, bool) override {
    fem::YaleSystem first;
    if (one_frequency_) {
      // no other assembly: the pattern's arrays become the system's, and
      // the rest of its memory goes to the factors
      fem::assemble_global_system(omega, mesh_.sizes(), mesh_.xnod(), std::move(pattern_), mesh_.elastic(),
                                  mesh_.inertial(), element_, first);
      pattern_ = fem::YalePattern{};
    } else {
      first = assemble(omega);
    }
    // the conditions of the test, as the list of the unknowns held at zero
    const solver::Outcome a = sparse_->analyse(first, fem::prescribed_unknowns(mesh_.xnod(), element_.test));
    if (a.status != solver::Outcome::Status::Ok) return a;
    if (one_frequency_) release_matrix(first);  // the solver keeps what it needs of it
    kept_.emplace(std::move(first));
    kept_omega_ = omega;
    return a;
  }

  // The solve needs only the right-hand side: the matrix is released once it
  // is factorized, so that two systems and their factors are never held at once.
  solver::Outcome solve(double omega, std::vector<cplx>& z) override {
    fem::YaleSystem system;
    if (kept_ && kept_omega_ == omega) system = std::move(*kept_);
    kept_.reset();  // kept for the first solve only
    if (system.n == 0) system = assemble(omega);
    const solver::Outcome f = noted(sparse_->factorize(system));
    if (f.status != solver::Outcome::Status::Ok) return f;
    release_matrix(system);
    return noted(sparse_->solve(system, z));
  }

  void drop_kept() override { kept_.reset(); }
  void release_factors() override { sparse_->release_factors(); }

 private:
  fem::YaleSystem assemble(double omega) const {
    fem::YaleSystem system;
    fem::assemble_global_system(omega, mesh_.sizes(), mesh_.xnod(), pattern_, mesh_.elastic(), mesh_.inertial(),
                                element_, system);
    return system;
  }

  const fem::Mesh& mesh_;
  const fem::ElementVariant& element_;
  bool one_frequency_;
  fem::YalePattern pattern_;
  std::unique_ptr<solver::SparseSolver> sparse_;
  std::optional<fem::YaleSystem> kept_;  // the system analysed, for the solve of its frequency
  double kept_omega_ = 0.0;
};

// The row of the results table: full precision, whitespace separated, so
// that gnuplot and numpy read it as it is.
void write_sweep_row(const Profile& profile, const Cycle& cycle, const CycleSummary& s, std::ostream& table) {
  const double frec = cycle.frec, omega = cycle.omega;
  const ConvergedCycle* converged = cycle.converged;
  auto put = [&](double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, " %.17g", v);
    table << buf;
  };
  put(frec);
  put(omega);
  if (profile.modulus_trace == ModulusTrace::Shear) {
    for (double v : {s.shear.cmu.real(), s.shear.cmu.imag(), static_cast<double>(s.shear.vel_fe), s.shear.qinv_fe,
                     static_cast<double>(s.shear.q_fe)})
      put(v);
  } else {
    for (const CompressibilityResult* r : {&s.deltavol1, &s.deltavol3, &s.weighted})
      for (double v : {r->mstar.real(), r->mstar.imag(), r->vel_fe, r->qinv_fe, r->q_fe}) put(v);
  }
  if (converged != nullptr) {
    table << ' ' << converged->refine;
    put(converged->modulus_change);
    put(converged->qinv_change);
  }
  if (!std::isnan(cycle.estimate)) put(cycle.estimate);
  table << '\n';
}

}  // namespace

double average_density(const input::RunParameters& run, const input::LayerTable& layers,
                       const support::CellArray<int>& matnum, const support::CellArray<double>& phi,
                       const rockphysics::VolumeFractions& f) {
  const double cells = static_cast<double>(run.nx) * static_cast<double>(run.ny);
  double rob_med = 0.0;
  for (int j = 1; j <= run.nx; ++j) {
    for (int k = 1; k <= run.ny; ++k) {
      const int m = matnum(j, k);
      rob_med += (phi(j, k) * layers.ro2(m) + f.phi1 * layers.ro1(m) + f.phi3 * layers.ro3(m)) / cells;
    }
  }
  return rob_med;
}

std::vector<ResultFile> ModulusExperiment::result_files() const {
  std::vector<ResultFile> files{{profile_.velocity_file},
                                {profile_.inverse_q_file},
                                {profile_.pressure_file},
                                {profile_.gradient_file},
                                {.name = profile_.element_grid_file, .of_graded_mesh = true}};
  if (profile_.sweep_files) {
    for (const char* name : {kFort16, kFort17, kFort54, kFort18}) files.push_back({name});
  }
  files.push_back({profile_.sweep_table, true});
  return files;
}

// The header of the results table. A comment line naming the program and its
// data file comes first (plot.sh titles its pictures with it), then the
// column names. With --converge three more columns: the K reached and the
// estimated relative errors of the modulus and of 1000/Q of the main measure;
// with --reduced one: the reduced model's estimate of its error.
void ModulusExperiment::write_headers(ResultStreams& files, const std::string& data_label,
                                      const TableColumns& columns) const {
  std::ostream& table = files.stream(profile_.sweep_table);
  std::string name = data_label;  // one line, whatever the file name holds
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  table << "# " << profile_.name << ", data file: " << name << '\n';
  const std::string refinement =
      std::string(columns.converge ? (columns.graded ? " level err_modulus err_1000/Q" : " K err_modulus err_1000/Q")
                                   : "") +
                                 (columns.reduced ? " est_residual" : "");
  if (profile_.modulus_trace == ModulusTrace::Shear) {
    table << "# frec(Hz) omega(rad/s) Re_mu(Pa) Im_mu(Pa) vel(m/s) 1000/Q Q" << refinement << "\n";
    return;
  }
  table << "# frec(Hz) omega(rad/s)";
  for (const char* block : {"deltavol1", "deltavol3", "deltavol"}) {
    table << " Re_p33_" << block << "(Pa) Im_p33_" << block << "(Pa) vel_" << block << "(m/s) 1000/Q_" << block
          << " Q_" << block;
  }
  table << refinement << '\n';
}

void ModulusExperiment::prepare(const Sample& sample, std::ostream& out) {
  const input::RunParameters& run = sample.file.run;
  list_line(out, {"  computes average density, "});
  rob_med_ = average_density(run, sample.file.layers, sample.matnum, sample.phi, sample.last);
  list_line(out, {"average density rob_med is (kg/m**3)", rob_med_});
  sample_length_ = run.sample_length;
  s1_ = sample.last.s1;
  s3_ = sample.last.s3;
  phi_layer_1_ = sample.file.layers.phi_layer_m(1);
}

std::unique_ptr<MeshSolve> ModulusExperiment::solve_on(const fem::Mesh& mesh, const SolveSetup& setup) const {
  return std::make_unique<ModulusMeshSolve>(mesh, profile_.element, setup);
}

namespace {

// The readings at the sample's edges on a mesh of the sample (the sample
// length and the average density are the sample's whatever the mesh).
ModulusInputs inputs_on(const fem::Mesh& mesh, double sample_length, double rob_med, double s1, double s3,
                        double phi_layer_1) {
  return ModulusInputs{.nx = mesh.nx(),
                       .ny = mesh.ny(),
                       .h = mesh.h(),
                       .sample_length = sample_length,
                       .rob_med = rob_med,
                       .s1 = s1,
                       .s3 = s3,
                       .phi_layer_1 = phi_layer_1,
                       .sizes = &mesh.sizes()};
}

}  // namespace

// The modulus and 1000/Q from deltavol1 in the compressibility tests, of the
// shear modulus in the shear test.
std::vector<MainReading> ModulusExperiment::main_readings(const fem::Mesh& mesh, const std::vector<cplx>& z) const {
  std::ostringstream discard;
  const CycleSummary s =
      effective_modulus(profile_, z, mesh.xnod(), inputs_on(mesh, sample_length_, rob_med_, s1_, s3_, phi_layer_1_),
                        discard, discard, discard);
  if (profile_.modulus_trace == ModulusTrace::Shear) return {{s.shear.cmu, s.shear.qinv_fe}};
  return {{s.deltavol1.mstar, s.deltavol1.qinv_fe}};
}

std::vector<cplx> ModulusExperiment::moduli(const fem::Mesh& mesh, const std::vector<cplx>& z) const {
  std::ostringstream discard;
  const CycleSummary s =
      effective_modulus(profile_, z, mesh.xnod(), inputs_on(mesh, sample_length_, rob_med_, s1_, s3_, phi_layer_1_),
                        discard, discard, discard);
  if (profile_.modulus_trace == ModulusTrace::Shear) return {s.shear.cmu};
  return {s.deltavol1.mstar};
}

void ModulusExperiment::read(const fem::Mesh& mesh, const Cycle& cycle, const std::vector<cplx>& z,
                             ResultStreams& files, std::ostream& out) {
  const CycleSummary summary =
      effective_modulus(profile_, z, mesh.xnod(), inputs_on(mesh, sample_length_, rob_med_, s1_, s3_, phi_layer_1_),
                        out, files.stream(profile_.velocity_file), files.stream(profile_.inverse_q_file));
  pressure_fields(z, mesh.xnod(), mesh.nx(), mesh.ny(), mesh.sizes(), mesh.elastic(),
                  files.stream(profile_.pressure_file), files.stream(profile_.gradient_file));
  // (a graded mesh: where its elements are, which the indices do not say)
  if (mesh.graded()) {
    write_element_grid(cycle.index, cycle.frec, mesh.sizes(), files.stream(profile_.element_grid_file));
  }
  const double frec = cycle.frec;
  if (profile_.sweep_files) {
    // Sweep records of the weighted modulus, one line per cycle.
    const CompressibilityResult& r = summary.weighted;
    support::write_formatted(files.stream(kFort16), "(g15.5,2x,g15.5)", {frec, r.vel_fe});
    support::write_formatted(files.stream(kFort17), "(g15.5,2x,g15.5)", {frec, r.qinv_fe});
    support::write_formatted(files.stream(kFort54), "(g15.5,2x,g15.5)", {frec, r.q_fe});
    list_line(files.stream(kFort18), {frec, r.mstar.real(), r.mstar.imag()});
    list_line(files.stream(kFort18), {frec, r.mstar.real(), r.mstar.imag()});
  }
  write_sweep_row(profile_, cycle, summary, files.stream(profile_.sweep_table));
  passivity_.check(frec, summary, std::cerr);
}

void ModulusExperiment::kept_rows(const std::string& table, const std::string& rows) {
  if (table != profile_.sweep_table) return;
  std::istringstream lines(rows);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::vector<double> row;
    for (std::string item; in >> item;) row.push_back(std::strtod(item.c_str(), nullptr));
    passivity_.check_row(row, std::cerr);
  }
}

// The test's unknowns held at zero, and the unit stress of the loaded edges
// as the element loads give it (the same at every frequency).
std::vector<LinearProblem> ModulusExperiment::linear_problems(const fem::Mesh& mesh) const {
  LinearProblem p;
  p.held.unknowns = fem::prescribed_unknowns(mesh.xnod(), profile_.element.test);
  p.held.values.assign(p.held.unknowns.size(), cplx(0.0, 0.0));
  p.load.assign(static_cast<std::size_t>(mesh.unknowns()), cplx(0.0, 0.0));
  const int nx = mesh.nx(), ny = mesh.ny();
  fem::ElementMatrix a;
  fem::ElementLoad b;
  for (int j = 1; j <= nx; ++j) {
    for (int k = 1; k <= ny; ++k) {
      if (j != 1 && j != nx && k != 1 && k != ny) continue;  // no load inside the sample
      fem::local_sys(j, k, nx, ny, 0.0, mesh.sizes().size(j, k), fem::cell_coefficients(j, k, mesh.elastic(), mesh.inertial()),
                     profile_.element, a, b);
      const int ne = (k - 1) * nx + j;
      for (int l = 1; l <= 20; ++l) p.load[static_cast<std::size_t>(mesh.xnod()(ne, l) - 1)] += b[static_cast<std::size_t>(l - 1)];
    }
  }
  return {p};
}

std::vector<cplx> ModulusExperiment::values_from(const fem::Mesh&, double,
                                                 const std::vector<std::vector<cplx>>& solutions) const {
  return solutions.at(0);
}

std::vector<ConjugateReading> ModulusExperiment::conjugate_readings() const {
  if (profile_.modulus_trace == ModulusTrace::Shear || profile_.element.inertia) return {};
  return {{.name = "p33", .of_load = true, .a = 0, .b = 0, .modulus = 0}};
}

std::string ModulusExperiment::zener_file() const { return conjugate_readings().empty() ? "" : "zener_p33.dat"; }

void Experiment::check_cells(const Sample&, std::ostream&) const {}

}  // namespace driver
