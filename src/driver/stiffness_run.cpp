// The run of the stiffness program. The stages up to the unknowns are those of
// comptest (same data file, porosity field, coefficients at frec_min with
// comptest's traces, numbering); then, per frequency, the plane waves of cell
// (1,1), the three strain-controlled tests of the equivalent medium, its
// checks, and its qP and qSV waves by angle.
#include "driver/stiffness_run.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include "driver/equivalent_medium.hpp"
#include "driver/folder_lock.hpp"
#include "driver/memory_budget.hpp"
#include "driver/output_file.hpp"
#include "driver/refinement.hpp"
#include "driver/resolution.hpp"
#include "driver/run_stages.hpp"
#include "fem/global_system.hpp"
#include "fem/grid_ordering.hpp"
#include "fem/numbering.hpp"
#include "input/data_file.hpp"
#include "input/data_source.hpp"
#include "input/material_map.hpp"
#include "input/porosity.hpp"
#include "planewave/plane_waves.hpp"
#include "rockphysics/e_modulus.hpp"
#include "rockphysics/mass_visco_coef.hpp"
#include "rockphysics/volume_fractions.hpp"
#include "support/constants.hpp"
#include "support/fortran_format.hpp"
#include "support/interruption.hpp"
#include "support/stop.hpp"

namespace driver {

using support::CellArray;
using support::kTwoPi;
using support::list_line;

const Profile& stiffness_profile() {
  static const Profile p = [] {
    Profile q = comptest_profile();
    q.name = "stiffness";
    q.description =
        "Complex stiffness C11, C13, C33, C55 of the equivalent medium of a 2D three-phase\n"
        "porous sample from three strain-controlled tests (X: e_xx = 1, Z: e_zz = 1, S:\n"
        "shear), both solids following the boundary; velocity and 1000/Q of the qP and qSV\n"
        "waves of that medium from 0 to 90 degrees from the vertical.";
    q.sweep_table = "stiffness.dat";
    return q;
  }();
  return p;
}

void print_stiffness_usage(std::ostream& out) {
  const Profile& p = stiffness_profile();
  out << "Usage: stiffness [options] < DATA_FILE\n\n"
      << p.description << "\n"
      << "The data file is that of comptest, read from standard input; a fractal sample\n"
      << "(model 1) also reads porosity.frac from the working directory. The trace goes to\n"
      << "standard output.\n\n"
      << "Options:\n"
      << "  --sweep            evaluate every frequency of the data file's sweep (cycles 1 to\n"
      << "                     nfrec) instead of the first one only\n"
      << "  --mixed-precision  factorize in single precision and refine the solution in double\n"
      << "                     precision (see README.md)\n"
      << "  --in-flight N      accepted for compatibility with the other programs; stiffness\n"
      << "                     runs the frequencies of a sweep one after the other\n"
      << "  --refine K         divide every cell into K x K square elements of side h/K that\n"
      << "                     carry the cell's coefficients (default 1); the sample, its volume,\n"
      << "                     the prescribed strains and every printed modulus stay the same,\n"
      << "                     the tests are solved on the K*nx x K*ny grid\n"
      << "  --converge TOL     not available for stiffness (status 2): compare the moduli of\n"
      << "                     two values of --refine K instead\n"
      << "  --help             print this help and exit\n\n"
      << "Files written in the working directory (existing ones are overwritten):\n"
      << "  stiffness.dat  per frequency: C11, C13, C33, C55 (Re, Im, Pa) and the three checks\n"
      << "  angles.dat     per frequency and angle 0, 5, ..., 90 degrees from the vertical:\n"
      << "                 qP and qSV phase velocity and 1000/Q\n"
      << "  (both written as stiffness.dat.part, angles.dat.part and renamed at the normal end)\n"
      << "  matnum_p33, matnum_p33_gnu  material map\n\n"
      << "Exit status:\n"
      << "  7  normal end\n"
      << "  2  unknown option, or the data file or porosity.frac missing, unreadable or refused\n"
      << "  3  a cell coefficient or a modulus is not a finite number, or a check of the\n"
      << "     result (reciprocity, energy balance, passivity) fails beyond 1e-8\n"
      << "  4  the grid is too large for this machine's memory\n"
      << "  5  a result file or the trace cannot be written, or another run holds the folder\n"
      << "  8  interrupted by SIGINT or SIGTERM\n"
      << "  11  ice model with phi_layer_m >= phi_a_m in a layer\n"
      << "  222  a material number outside 1..nlayers\n"
      << "  45678, 555, 12345, 12346, 45687, 45688, 99999  checks of the cell coefficients\n"
      << "  99998  a friction form b11 b22 - b12^2 negative in some cell (named on the trace)\n"
      << "  2000-2004  a plane-wave velocity that is not a finite positive number\n"
      << "  9, 99  the sparse solver failed (ordering / factorization, singular system included)\n"
      << "See README.md, \"Which modulus?\", for what stiffness measures beside comptest.\n";
}

namespace {

// Mean bulk density of the cells, each with its own volume fractions.
double mean_bulk_density(const input::RunParameters& run, const input::LayerTable& layers,
                         const CellArray<int>& matnum, const CellArray<double>& phi) {
  double sum = 0.0;
  for (int j = 1; j <= run.nx; ++j) {
    for (int k = 1; k <= run.ny; ++k) {
      const int m = matnum(j, k);
      const rockphysics::CellFractions f = rockphysics::volume_fractions(run.key_model, layers, m, phi(j, k));
      sum += f.phi1 * layers.ro1(m) + phi(j, k) * layers.ro2(m) + f.phi3 * layers.ro3(m);
    }
  }
  return sum / (static_cast<double>(run.nx) * static_cast<double>(run.ny));
}

double inverse_q(cplx c) { return 1000.0 * c.imag() / c.real(); }

bool finite(cplx c) { return std::isfinite(c.real()) && std::isfinite(c.imag()); }

void put(std::ostream& os, double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, " %.17g", v);
  os << buf;
}

constexpr int kAngleStep = 5;  // degrees, 0 to 90 in angles.dat

// Over a sweep the tests keep two factorizations (X and Z share one, S has
// its own), about twice the memory of the other programs' one: refused
// (status 4) before anything large is allocated when the machine does not
// have it. A run of one frequency holds one factorization at a time.
void check_memory_for_two_factorizations(int nx, int ny) {
  const long long cells = static_cast<long long>(nx) * ny;
  const double needed = 2.0 * solver::estimated_peak_bytes(cells);
  const double needed_here = 2.0 * solver::estimated_machine_bytes(cells);
  const MemoryBudget budget = memory_budget();
  auto refuse = [&](double need, double have, const std::string& limited_by) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "grid of %d x %d cells needs about %.2f GB of memory for the two factorizations of a stiffness "
                  "sweep; %.2f GB are %s",
                  nx, ny, need / 1e9, have / 1e9, limited_by.c_str());
    throw support::Failure(support::kStatusNoMemory, text);
  };
  if (budget.process > 0.0 && needed > budget.process)
    refuse(needed, budget.process, "available under the address-space limit (ulimit -v)");
  if (budget.machine > 0.0 && needed_here > budget.machine) refuse(needed_here, budget.machine, budget.machine_limited_by);
}

// The result files are written under these names and renamed to their own
// at the normal end of the run: a run that ends early (a failed check, a
// singular system, an interruption) leaves its rows here, never under the
// name of a finished table.
std::string incomplete_name(const std::string& name) { return name + ".part"; }

// Removes a file of an earlier run (status 5 when it stays).
void remove_earlier(const std::string& name) {
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
    throw support::Failure(support::kStatusFile,
                           name + ": cannot remove the file of an earlier run (" + std::strerror(errno) + ")");
  }
}

// Closes a table written under its incomplete name and gives it its own.
void finish_table(OutputFile& file, const std::string& name) {
  file.close();
  if (::rename(file.name().c_str(), name.c_str()) != 0) {
    throw support::Failure(support::kStatusFile,
                           file.name() + ": cannot rename to " + name + " (" + std::strerror(errno) + ")");
  }
}

constexpr const char* kStiffnessFile = "stiffness.dat";
constexpr const char* kAnglesFile = "angles.dat";

}  // namespace

int run_stiffness(const RunOptions& options, const DataInput& input, std::ostream& out) {
  const Profile& profile = stiffness_profile();
  // One run of a folder at a time, from before it reads anything.
  const FolderLock lock;

  // 1. Inputs, read and checked whole before any result file is touched.
  support::LineSource data(input.in, input.name);
  const std::string warning_prefix = profile.name + ": warning: ";
  data.warn_to(std::cerr, warning_prefix);  // a real written without a decimal point
  input::DataFile file = input::read_data_file(data, out, profile.echo);
  const input::RunParameters& run = file.run;
  input::LayerTable& layers = file.layers;
  // The grid the tests are solved on: K x K elements per cell with --refine K.
  const int fine_nx = refined_extent(run.nx, options.refine);
  const int fine_ny = refined_extent(run.ny, options.refine);
  check_grid_fits(fine_nx, fine_ny, options.sweep);
  if (options.sweep) check_memory_for_two_factorizations(fine_nx, fine_ny);
  // A layered sample of one layer is homogeneous: both halves take layer 1.
  support::LayerArray<double> half_values = layers.phi_layer_m;
  if (run.nlayers == 1) half_values(2) = half_values(1);
  CellArray<double> phi(run.nx, run.ny);
  input::porosity(run.nx, run.ny, half_values, run.model, phi, "porosity.frac", &std::cerr, warning_prefix);

  // 2. Result files, opened (and emptied) together before the computation.
  for (const char* name : {kStiffnessFile, kAnglesFile}) {
    remove_earlier(name);
    remove_earlier(incomplete_name(name));
  }
  OutputFile stiffness_file(incomplete_name(kStiffnessFile));
  OutputFile angles_file(incomplete_name(kAnglesFile));
  OutputFile map_file("matnum_p33");
  OutputFile map_gnu("matnum_p33_gnu");
  stiffness_file.stream() << "# frec(Hz) omega(rad/s) Re_C11(Pa) Im_C11(Pa) Re_C13(Pa) Im_C13(Pa) Re_C33(Pa) "
                             "Im_C33(Pa) Re_C55(Pa) Im_C55(Pa) reciprocity energy_balance passivity\n";
  angles_file.stream() << "# frec(Hz) angle_from_vertical(deg) vel_qP(m/s) 1000/Q_qP vel_qSV(m/s) 1000/Q_qSV\n";

  // 3. Material map.
  CellArray<int> matnum(run.nx, run.ny);
  support::LayerArray<double> layer_size;
  input::build_material_map(run.nx, run.ny, layers.nl, layer_size, run.h, matnum, out);
  assign_material_map(run, matnum, map_file, map_gnu, out);
  map_file.close();
  // The map is whole in its files and the trace so far written, whatever ends
  // the run later (an interruption ends it without flushing anything).
  map_gnu.flush();
  out.flush();

  // 4. Coefficients of every cell at the lowest frequency, for every cycle;
  //    the friction form of every cell must be positive semidefinite.
  const double omega0 = kTwoPi * run.frec_min;
  rockphysics::ElasticCoefficients elastic(run.nx, run.ny);
  rockphysics::e_modulus(run, layers, matnum, phi, omega0, profile.e_modulus, out, elastic);
  rockphysics::InertialCoefficients inertial(run.nx, run.ny);
  rockphysics::mass_visco_coef(run, layers, matnum, phi, profile.mass_visco, out, inertial);
  check_friction_forms(inertial, run.nx, run.ny, out);

  // 5. Refinement: with --refine K every cell becomes K x K elements of side
  //    h/K that carry its coefficients. The sample, its volume and the affine
  //    boundary values stay the same; the plane waves stay those of the cells.
  const GridLevel grid = grid_level(run.nx, run.ny, run.h, options.refine);
  const ElementCoefficients element_coefficients(grid.refine, elastic, inertial);
  print_refined_grid(grid, out);
  const rockphysics::ElasticCoefficients& grid_elastic = element_coefficients.elastic();
  const rockphysics::InertialCoefficients& grid_inertial = element_coefficients.inertial();

  // 6. Unknowns and the pattern of the global system, on the grid of the tests.
  fem::DofMap xnod(grid.nx, grid.ny);
  fem::global_numbering(grid.nx, grid.ny, xnod);
  const fem::YalePattern pattern = fem::build_yale_pattern(xnod);
  const double rho = mean_bulk_density(run, layers, matnum, phi);
  list_line(out, {"mean bulk density of the cells rho (kg/m**3)", rho});

  // 7. The cycles.
  const StiffnessSample sample{xnod, pattern, grid_elastic, grid_inertial, grid.h};
  const int cycles = options.sweep ? run.nfrec : 1;
  StiffnessTests tests(sample,
                       {.pivot_order = fem::grid_pivot_order(grid.nx, grid.ny),
                        .mixed_precision = options.mixed_precision},
                       /*one_frequency=*/cycles == 1);
  tests.explain_singular = [&](long long flag) { explain_singular(profile, file, flag); };
  const double log_max = std::log10(run.frec_max);
  const double log_min = std::log10(run.frec_min);
  bool resolution_warned = false;  // the resolution warning is given once
  for (int cycle_index = 1; cycle_index <= cycles; ++cycle_index) {
    const double frec = sweep_frequency(cycle_index, run, log_max, log_min);
    const double omega = kTwoPi * frec;
    list_line(out, {});
    list_line(out, {"cycle=", cycle_index});
    list_line(out, {"frec(Hz), omega ", frec, omega});
    planewave::plane_wave_velocities(run.nx, run.ny, omega, inertial, elastic, profile.plane_wave, out);
    if (!resolution_warned) {
      resolution_warned = warn_if_unresolved(profile.name, frec, run.h, run.nx, run.ny, grid.refine,
                                             /*converging=*/false, elastic, inertial, std::cerr,
                                             /*offer_converge=*/false);
    }
    list_line(out, {"number of unknowns nodos = ", static_cast<int>(fem::number_of_unknowns(grid.nx, grid.ny))});

    const EquivalentStiffness e = tests.solve(omega, out);
    const TiStiffness c = e.moduli();
    if (!finite(c.c11) || !finite(c.c13) || !finite(c.c33) || !finite(c.c55)) {
      throw support::Failure(support::kStatusUndefinedCoef,
                             "the stiffness of the equivalent medium is not a finite number at " +
                                 std::to_string(frec) + " Hz");
    }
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
    for (int angle : {0, 45, 90}) {
      const WavesAtAngle w = christoffel(c, rho, angle);
      list_line(out, {"qP  angle(deg), velocity(m/s), 1000/Q ", angle, w.vp, w.qinv_p});
      list_line(out, {"qSV angle(deg), velocity(m/s), 1000/Q ", angle, w.vs, w.qinv_s});
    }
    // A failed check is a fault of the computation: no row for it in the files.
    const bool reciprocal = e.reciprocity <= kCheckTolerance;
    const bool balanced = energy <= kCheckTolerance;
    const bool passive = e.passivity >= -kCheckTolerance;
    if (!reciprocal || !balanced || !passive) {
      char text[240];
      std::snprintf(text, sizeof text,
                    "check of the equivalent medium failed at %.6g Hz (limit %.0e): reciprocity %.3e, energy "
                    "balance %.3e, passivity %.3e",
                    frec, kCheckTolerance, e.reciprocity, energy, e.passivity);
      throw support::Failure(support::kStatusUndefinedCoef, text);
    }

    std::ostream& st = stiffness_file.stream();
    for (double v : {frec, omega, c.c11.real(), c.c11.imag(), c.c13.real(), c.c13.imag(), c.c33.real(),
                     c.c33.imag(), c.c55.real(), c.c55.imag(), e.reciprocity, energy, e.passivity})
      put(st, v);
    st << '\n';
    for (int angle = 0; angle <= 90; angle += kAngleStep) {
      const WavesAtAngle w = christoffel(c, rho, angle);
      std::ostream& an = angles_file.stream();
      for (double v : {frec, static_cast<double>(angle), w.vp, w.qinv_p, w.vs, w.qinv_s}) put(an, v);
      an << '\n';
    }
    stiffness_file.flush();
    angles_file.flush();
    map_gnu.flush();
    check_written(out, "standard output");
  }

  map_gnu.close();
  finish_table(stiffness_file, kStiffnessFile);
  finish_table(angles_file, kAnglesFile);
  check_written(out, "standard output");
  return profile.normal_stop;
}

int stiffness_main(char** argv) {
  return program_main(
      {.profile = stiffness_profile(),
       .usage = print_stiffness_usage,
       .run = run_stiffness,
       .refuse_options =
           [](const RunOptions& options) {
             // The stiffness tests read four moduli, not one main measure to
             // converge on: the grid is chosen with --refine K.
             if (options.converge > 0.0) {
               throw support::Failure(support::kStatusInput,
                                      "option --converge is not available for stiffness; choose the grid with "
                                      "--refine K (compare two values of K, see README.md, \"Is my grid fine "
                                      "enough?\")");
             }
           }},
      argv);
}

}  // namespace driver
