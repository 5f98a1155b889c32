// The run of one experiment: read the data file, build the sample, compute
// the coefficients of every cell, number the unknowns, then for the cycle of
// the sweep assemble, solve, extract the effective modulus and write the
// pressure fields.
#include "driver/run.hpp"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <iostream>
#include <new>
#include <string>

#include "driver/effective_modulus.hpp"
#include "driver/pressure_field.hpp"
#include "driver/process_setup.hpp"
#include "driver/timer.hpp"
#include "fem/global_sist.hpp"
#include "fem/numbering.hpp"
#include "input/data_file.hpp"
#include "input/material_map.hpp"
#include "input/porosity.hpp"
#include "planewave/veloc_aten.hpp"
#include "rockphysics/e_modulus.hpp"
#include "rockphysics/mass_visco_coef.hpp"
#include "solver/sparse_solver.hpp"
#include "support/fortran_format.hpp"
#include "support/fortran_read.hpp"
#include "support/stage_clock.hpp"
#include "support/stop.hpp"

namespace driver {

using support::CellArray;
using support::list_line;

namespace {

constexpr double kTwoPi = 6.283185307179586;

std::ofstream open_output(const std::string& name) {
  std::ofstream f(name, std::ios::out | std::ios::trunc);
  if (!f) throw support::Failure(support::kStatusFile, name + ": cannot open for writing");
  return f;
}

// Memory the machine can give the run now (MemAvailable), in bytes; 0 when unknown.
double available_memory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  double kib = 0.0;
  std::string unit;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024.0;
  }
  return 0.0;
}

// Refuses a grid whose system cannot be indexed with 32-bit integers or whose
// run would not fit in the memory available, before anything large is
// allocated (with overcommitted memory the shortage would otherwise only show
// as the process being killed half-way). The sizes are computed in 64 bits
// from values bounded first, so no product can overflow; the index check
// does not depend on the memory figure being readable.
void check_grid_fits(int nx, int ny) {
  const std::string grid = "grid of " + std::to_string(nx) + " x " + std::to_string(ny) + " cells";
  // Either side beyond the index range makes the system too large by itself
  // (every cell has more than one unknown).
  const bool indexable = nx <= INT_MAX / 8 && ny <= INT_MAX / 8 &&
                         fem::stored_entries(nx, ny) <= INT_MAX && fem::solver_slots(nx, ny) <= INT_MAX;
  if (!indexable) {
    throw support::Failure(support::kStatusNoMemory, grid + " is too large: its global system cannot be indexed");
  }
  const double needed = solver::estimated_peak_bytes(static_cast<long long>(nx) * ny);
  const double available = available_memory();
  if (available > 0.0 && needed > available) {
    char text[160];
    std::snprintf(text, sizeof text, " needs about %.1f GB of memory; %.1f GB are available", needed / 1e9,
                  available / 1e9);
    throw support::Failure(support::kStatusNoMemory, grid + text);
  }
}

// The material map: every cell takes material 1; the map files list it.
void write_material_map(const input::RunParameters& run, CellArray<int>& matnum, std::ostream& map_file,
                        std::ostream& gnu_file, std::ostream& out) {
  for (int k = 1; k <= run.ny; ++k) {
    for (int j = 1; j <= run.nx; ++j) {
      matnum(j, k) = 1;
      list_line(map_file, {matnum(j, k)});
      list_line(gnu_file, {j, k, matnum(j, k)});
      if (matnum(j, k) < 1 || matnum(j, k) > run.nlayers) {
        list_line(out, {"j,k, matnum(j,k) ", j, k, matnum(j, k)});
        map_file.flush();
        gnu_file.flush();
        throw support::Stop{222};
      }
    }
  }
}

// Average density of the sample, each term divided by the number of cells
// before it is added; the solid fractions are those of the last cell.
double average_density(const input::RunParameters& run, const input::LayerTable& layers,
                       const CellArray<int>& matnum, const CellArray<double>& phi,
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

// Frequency of cycle i of the logarithmic sweep; a one-frequency sweep is frec_min.
double sweep_frequency(int i, const input::RunParameters& run, double log_max, double log_min) {
  if (run.nfrec == 1) return run.frec_min;
  const double step = static_cast<double>(static_cast<float>(i - 1)) * (log_max - log_min) /
                      static_cast<double>(static_cast<float>(run.nfrec - 1));
  return std::pow(10.0, step + log_min);
}

// Ends the run on a failed solver step: the "FLAG=" line and stop 9 for the
// ordering and analysis, the "ESP=" and "FLAG=" lines and stop 99 for the
// factorization and solution.
void check_solver(const solver::Outcome& r, std::ostream& out) {
  if (r.status == solver::Outcome::Status::OrderingFailed) {
    list_line(out, {"FLAG=", static_cast<int>(r.flag)});
    throw support::Stop{9};
  }
  if (r.status == solver::Outcome::Status::FactorizationFailed) {
    list_line(out, {"ESP=", static_cast<int>(r.storage)});
    list_line(out, {"FLAG=", static_cast<int>(r.flag)});
    throw support::Stop{99};
  }
}

}  // namespace

void run(const Profile& profile, std::istream& in, std::ostream& out) {
  support::StageClock clock;
  Timer timer;

  // 1. Result files, opened (and emptied) at the start of the run.
  std::ofstream velocity_file = open_output(profile.velocity_file);
  std::ofstream inverse_q_file = open_output(profile.inverse_q_file);
  std::ofstream pressure_file = open_output(profile.pressure_file);
  std::ofstream gradient_file = open_output(profile.gradient_file);
  if (profile.report_running_time) timer();  // starts the clock

  // 2. Data file, echoed on the trace.
  support::LineSource data(in, "standard input");
  input::DataFile file = input::readata(data, out, profile.echo);
  const input::RunParameters& run = file.run;
  input::LayerTable& layers = file.layers;
  check_grid_fits(run.nx, run.ny);

  // 3. Material map and porosity field.
  std::ofstream map_file = open_output("matnum_p33");
  std::ofstream gnu_file = open_output("matnum_p33_gnu");
  CellArray<int> matnum(run.nx, run.ny);
  support::LayerArray<double> layer_size;
  input::makematnum(run.nx, run.ny, layers.nl, layer_size, run.h, matnum, out);
  write_material_map(run, matnum, map_file, gnu_file, out);
  map_file.close();
  if (profile.forced_water_proportion) {
    layers.phi_layer_m(1) = *profile.forced_water_proportion;
    layers.phi_layer_m(2) = *profile.forced_water_proportion;
  }
  CellArray<double> phi(run.nx, run.ny);
  input::porosity(run.nx, run.ny, layers.phi_layer_m, run.model, phi);
  clock.lap("input");

  // 4. Coefficients of every cell (the rate-dependent term at the lowest frequency).
  const double omega0 = kTwoPi * run.frec_min;
  rockphysics::ElasticCoefficients elastic(run.nx, run.ny);
  rockphysics::e_modulus(run, layers, matnum, phi, omega0, profile.e_modulus, out, elastic);
  rockphysics::InertialCoefficients inertial(run.nx, run.ny);
  const rockphysics::VolumeFractions last =
      rockphysics::mass_visco_coef(run, layers, matnum, phi, profile.mass_visco, out, inertial);
  clock.lap("coefficients");

  // 5. Unknowns and the pattern of the global system (the same for every frequency).
  fem::DofMap xnod(run.nx, run.ny);
  fem::global_numbering(run.nx, run.ny, xnod);
  const fem::YalePattern pattern = fem::build_yale_pattern(xnod);
  clock.lap("numbering");

  list_line(out, {"  computes average density, "});
  const double rob_med = average_density(run, layers, matnum, phi, last);
  list_line(out, {"average density rob_med is (kg/m**3)", rob_med});

  // 6. The sweep: every run evaluates its first cycle, at the lowest frequency.
  const double log_max = std::log10(run.frec_max);
  const double log_min = std::log10(run.frec_min);
  fem::YaleSystem system;
  std::vector<cplx> z;
  const std::unique_ptr<solver::SparseSolver> sparse = solver::make_solver({.nx = run.nx, .ny = run.ny});
  CycleSummary summary;
  double frec = 0.0;
  for (int cycle_index = 1; cycle_index <= 1; ++cycle_index) {
    frec = sweep_frequency(cycle_index, run, log_max, log_min);
    const double omega = kTwoPi * frec;
    list_line(out, {});
    list_line(out, {"cycle=", cycle_index});
    list_line(out, {"frec(Hz), omega ", frec, omega});

    planewave::veloc_aten(run.nx, run.ny, omega, inertial, elastic, profile.plane_wave, out);
    clock.lap("plane waves");
    fem::global_sist(omega, run.h, xnod, pattern, elastic, inertial, profile.element, system);
    clock.lap("assembly");
    list_line(out, {"number of unknowns nodos = ", system.n});
    if (cycle_index == 1) check_solver(sparse->analyse(system), out);  // the pattern is the same in every cycle
    check_solver(sparse->factorize(system), out);
    check_solver(sparse->solve(system, z), out);
    clock.lap("solve");

    const ModulusInputs mi{run.nx, run.ny, run.h, run.sample_length, rob_med, last.s1, last.s3,
                           layers.phi_layer_m(1)};
    summary = effective_modulus(profile, z, xnod, mi, out, velocity_file, inverse_q_file);
    pressure_fields(z, xnod, run.nx, run.ny, run.h, elastic, pressure_file, gradient_file);
    clock.lap("extraction");

    if (profile.sweep_files) {
      // Sweep records of the weighted modulus, one line per cycle.
      const CompressibilityResult& r = summary.weighted;
      std::ofstream f16 = open_output("fort.16"), f17 = open_output("fort.17"), f54 = open_output("fort.54"),
                    f18 = open_output("fort.18");
      support::write_formatted(f16, "(g15.5,2x,g15.5)", {frec, r.vel_fe});
      support::write_formatted(f17, "(g15.5,2x,g15.5)", {frec, r.qinv_fe});
      support::write_formatted(f54, "(g15.5,2x,g15.5)", {frec, r.q_fe});
      list_line(f18, {frec, r.mstar.real(), r.mstar.imag()});
      list_line(f18, {frec, r.mstar.real(), r.mstar.imag()});
    }
  }

  if (profile.report_running_time) {
    support::write_formatted(out, "(/1x,'running time=',f15.6,'hours')", {timer() / 3600.0});
  }
  throw support::Stop{profile.normal_stop};
}

int main_for(const Profile& profile, char** argv) {
  settle_process_environment(argv);
  std::ios::sync_with_stdio(false);
  int status = 0;
  try {
    run(profile, std::cin, std::cout);
  } catch (const support::Stop& stop) {
    std::cout.flush();
    std::cerr << "STOP " << stop.code << '\n';
    status = stop.code;
  } catch (const support::Failure& failure) {
    std::cout.flush();
    std::cerr << profile.name << ": " << failure.what() << '\n';
    status = failure.status;
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << profile.name << ": not enough memory for this grid\n";
    status = support::kStatusNoMemory;
  }
  std::cerr.flush();
  return status;
}

}  // namespace driver
