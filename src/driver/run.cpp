// The run of one experiment: read the data file, build the sample, compute
// the coefficients of every cell, number the unknowns, then for the cycle of
// the sweep assemble, solve, extract the effective modulus and write the
// pressure fields.
#include "driver/run.hpp"
#include "driver/run_stages.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <vector>
#include <string>

#include "driver/convergence.hpp"
#include "driver/effective_modulus.hpp"
#include "driver/folder_lock.hpp"
#include "driver/frequency_pipeline.hpp"
#include "driver/memory_budget.hpp"
#include "driver/options.hpp"
#include "driver/output_file.hpp"
#include "driver/pressure_field.hpp"
#include "driver/refinement.hpp"
#include "driver/resolution.hpp"
#include "driver/timer.hpp"
#include "fem/boundary_conditions.hpp"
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
#include "solver/sparse_solver.hpp"
#include "support/constants.hpp"
#include "support/fortran_format.hpp"
#include "support/fortran_read.hpp"
#include "support/interruption.hpp"
#include "support/stage_clock.hpp"
#include "support/stop.hpp"

namespace driver {

using support::CellArray;
using support::kTwoPi;
using support::list_line;

// The stages shared with the stiffness program (run_stages.hpp).

// Refuses a grid whose system cannot be indexed with 32-bit integers or whose
// run would not fit in the memory available, before anything large is
// allocated (with overcommitted memory the shortage would otherwise only show
// as the process being killed half-way). The sizes are computed in 64 bits
// from values bounded first, so no product can overflow; the index check
// does not depend on the memory figure being readable.
void check_grid_fits(int nx, int ny, bool sweep) {
  const std::string grid = "grid of " + std::to_string(nx) + " x " + std::to_string(ny) + " cells";
  // Either side beyond the index range makes the system too large by itself
  // (every cell has more than one unknown).
  const bool indexable = nx <= INT_MAX / 8 && ny <= INT_MAX / 8 &&
                         fem::stored_entries(nx, ny) <= INT_MAX &&
                         solver::integer_slots(static_cast<long long>(nx) * ny) <= INT_MAX;
  if (!indexable) {
    throw support::Failure(support::kStatusNoMemory, grid + " is too large: its global system cannot be indexed");
  }
  // A sweep keeps the assembly pattern and a system (about 8 KB per cell)
  // beside the factors; a run of one frequency releases them.
  // With several MPI processes on this machine, its memory must hold them all.
  const long long cells = static_cast<long long>(nx) * ny;
  const double pattern = sweep ? 8.0e3 * static_cast<double>(cells) : 0.0;
  const double needed = solver::estimated_peak_bytes(cells) + pattern;
  const double needed_here = solver::estimated_machine_bytes(cells) + pattern;
  const MemoryBudget budget = memory_budget();
  auto refuse = [&](double need, double have, const std::string& limited_by) {
    char text[240];
    std::snprintf(text, sizeof text, " needs about %.2f GB of memory; %.2f GB are %s", need / 1e9, have / 1e9,
                  limited_by.c_str());
    throw support::Failure(support::kStatusNoMemory, grid + text);
  };
  if (budget.process > 0.0 && needed > budget.process) {
    refuse(needed, budget.process, "available under the address-space limit (ulimit -v)");
  }
  if (budget.machine > 0.0 && needed_here > budget.machine) {
    refuse(needed_here, budget.machine,
           budget.machine_limited_by +
               (needed_here > needed ? " (for all the processes of the run on this machine)" : ""));
  }
  if (budget.bytes() <= 0.0) {
    std::cerr << "warning: no figure of the memory available can be read (/proc/meminfo): the " << grid
              << " is not checked against it\n";
  } else if (!budget.free_memory_known) {
    std::cerr << "warning: the free memory of the machine cannot be read (/proc/meminfo): the " << grid
              << " is checked only against the limits of the process\n";
  }
}

// Cells of a grid side refined K times, held within the range the grid check
// refuses (so that the product cannot overflow).
int refined_extent(int cells, int refine) {
  const long long n = static_cast<long long>(cells) * refine;
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// The material map: every cell takes material 1 (whatever the layer stack
// gave it), the map files list it, and a number outside 1..nlayers stops the
// run.
void assign_material_map(const input::RunParameters& run, CellArray<int>& matnum, OutputFile& map_file,
                        OutputFile& gnu_file, std::ostream& out) {
  for (int k = 1; k <= run.ny; ++k) {
    for (int j = 1; j <= run.nx; ++j) {
      matnum(j, k) = 1;
      list_line(map_file.stream(), {matnum(j, k)});
      list_line(gnu_file.stream(), {j, k, matnum(j, k)});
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

// What a failed factorization usually means, in plain words on the error
// stream (the trace keeps its "FLAG=" line only): the system is singular
// because a coefficient of the data file switches a coupling off. Every
// cell takes the properties of layer 1, so those are the values named.
void explain_singular(const Profile& profile, const input::DataFile& file, long long flag) {
  const input::LayerTable& t = file.layers;
  std::string text = profile.name + ": the sparse solver could not factorize the system (FLAG = " +
                     std::to_string(flag) +
                     " in the trace): the system is singular, some unknowns are not determined by the equations.\n"
                     "  Usually a coefficient of the data file switches a coupling off; check in layer 1 (the material "
                     "of every cell):\n"
                     "  - eta > 0: without viscous coupling (eta = 0) the fluid flux is not determined;\n"
                     "  - coef_b13: with coef_b13 = 0 and no other friction the two solids slide freely on each "
                     "other;\n"
                     "  - the moduli and densities: a zero or tiny value (a number written without a decimal point "
                     "reads with implied decimals) leaves a phase without stiffness.\n";
  if (file.run.nlayers >= 1) {
    if (t.eta(1) == 0.0) text += "  Here eta(1) = 0.\n";
    if (t.coef_b13(1) == 0.0) text += "  Here coef_b13(1) = 0.\n";
  }
  std::cerr << text;
}

// Ends the run on a failed solver step: the "FLAG=" line and stop 9 for the
// ordering and analysis, the "ESP=" and "FLAG=" lines and stop 99 for the
// factorization and solution (with a word on the error stream of what that
// usually means).
void check_solver(const solver::Outcome& r, std::ostream& out, const std::function<void(long long)>& explain) {
  if (r.status != solver::Outcome::Status::Ok && r.out_of_memory) {
    throw support::Failure(support::kStatusNoMemory,
                           "not enough memory: the sparse solver could not allocate its work space for this grid");
  }
  if (r.status == solver::Outcome::Status::OrderingFailed) {
    list_line(out, {"FLAG=", static_cast<int>(r.flag)});
    throw support::Stop{9};
  }
  if (r.status == solver::Outcome::Status::FactorizationFailed) {
    list_line(out, {"ESP=", static_cast<int>(r.storage)});
    list_line(out, {"FLAG=", static_cast<int>(r.flag)});
    if (explain) explain(r.flag);
    throw support::Stop{99};
  }
}

namespace {


// Frees the matrix of a system handed to the solver (its unknowns and
// right-hand side stay): the factorization then works in that memory
// instead of touching fresh pages.
void release_matrix(fem::YaleSystem& system) {
  decltype(system.ia)().swap(system.ia);
  decltype(system.ja)().swap(system.ja);
  decltype(system.avec)().swap(system.avec);
}

// Ends the run: flushes the trace, then reports the end on the error stream;
// a trace that cannot be written turns any end into the status-5 failure.
template <class Report>
void report_end(std::ostream& trace, Report&& report, int& status) {
  try {
      check_written(trace, "standard output");
      report();
  } catch (const support::Failure& failure) {
    report();
    std::cerr << failure.what() << '\n';
    status = failure.status;
  }
}

// With inertia kept, the test measures the modulus of the sample only while
// the sample is much smaller than the wavelength: beyond a tenth of the fast
// P wavelength of cell (1,1) the result is a resonance of the sample, not a
// modulus. A warning on the error stream (the trace stays as it is), once.
void warn_if_not_quasi_static(const Profile& profile, double sample_length, double frec,
                              const planewave::CellVelocities& waves, bool& warned) {
  const double fast = std::max({waves.vp[0], waves.vp[1], waves.vp[2]});
  const double wavelength = fast / frec;
  if (warned || !(sample_length > 0.1 * wavelength)) return;
  warned = true;
  char text[320];
  std::snprintf(text, sizeof text,
                "%s: warning: the sample (%.6g m) is not small beside the fast P wavelength of cell (1,1) at "
                "%.6g Hz (%.6g m): beyond a tenth of it the inertial test reports a resonance of the sample, "
                "not its modulus\n",
                profile.name.c_str(), sample_length, frec, wavelength);
  std::cerr << text;
}

// The sweep table is written under this name and renamed to its own at the
// normal end of the run: a sweep that ends early leaves its rows here, never
// under the name of a finished table.
std::string incomplete_name(const std::string& table) { return table + ".part"; }

// Removes a file of an earlier run (status 5 when it stays).
void remove_earlier(const std::string& name) {
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
    throw support::Failure(support::kStatusFile,
                           name + ": cannot remove the file of an earlier run (" + std::strerror(errno) + ")");
  }
}

// Every result file of the run, opened (and so emptied) together before the
// computation starts, so that an unwritable file is found at once and a run
// never leaves files of two runs side by side. The sweep table of an earlier
// run is removed, whether this run writes one or not.
struct ResultFiles {
  OutputFile velocity, inverse_q, pressure, gradient;
  std::optional<OutputFile> fort16, fort17, fort54, fort18;  // sweep records of comptest_mass
  OutputFile table;                                           // the results table, one row per cycle
  OutputFile map, map_gnu;

  explicit ResultFiles(const Profile& profile)
      : velocity(profile.velocity_file),
        inverse_q(profile.inverse_q_file),
        pressure(profile.pressure_file),
        gradient(profile.gradient_file),
        fort16(optional_file(profile.sweep_files, "fort.16")),
        fort17(optional_file(profile.sweep_files, "fort.17")),
        fort54(optional_file(profile.sweep_files, "fort.54")),
        fort18(optional_file(profile.sweep_files, "fort.18")),
        table(open_table(profile.sweep_table)),
        map("matnum_p33"),
        map_gnu("matnum_p33_gnu"),
        table_name(profile.sweep_table) {}

  // Hands every line written so far to the operating system (status 5 on failure).
  void flush() {
    for (OutputFile* f : all()) f->flush();
  }
  // Closes every file; the results table takes its own name.
  void close() {
    for (OutputFile* f : all()) f->close();
    if (::rename(table.name().c_str(), table_name.c_str()) != 0) {
      throw support::Failure(support::kStatusFile, table.name() + ": cannot rename to " + table_name + " (" +
                                                       std::strerror(errno) + ")");
    }
  }
  std::string table_name;

 private:
  static std::optional<OutputFile> optional_file(bool wanted, const std::string& name) {
    if (!wanted) return std::nullopt;
    return std::optional<OutputFile>(std::in_place, name);
  }
  // The name the results table is written under, once the tables of an
  // earlier run are removed.
  static std::string open_table(const std::string& name) {
    remove_earlier(name);
    remove_earlier(incomplete_name(name));
    return incomplete_name(name);
  }
  std::vector<OutputFile*> all() {
    std::vector<OutputFile*> v{&velocity, &inverse_q, &pressure, &gradient, &table};
    for (std::optional<OutputFile>* f : {&fort16, &fort17, &fort54, &fort18})
      if (f->has_value()) v.push_back(&**f);
    v.push_back(&map_gnu);  // the map file itself is closed after the map is written
    return v;
  }
};

// How many frequencies of a sweep to factorize at once: two when both cores
// and the memory of two factorizations are there; --in-flight N, capped by
// the memory the run may take (as in the grid check).
int frequencies_in_flight(const RunOptions& options, int cycles, long long cells) {
  if (!options.sweep || cycles < 2 || !solver::concurrent_factorizations_allowed()) return 1;
  const double available = memory_budget().bytes();
  // each worker: a system and its factors; the run's own process: the pattern
  const double one = solver::estimated_peak_bytes(cells) + 8.0e3 * static_cast<double>(cells);
  if (options.in_flight > 0) {
    const int wanted = std::min(options.in_flight, cycles);
    if (available <= 0.0 || wanted * one <= available) return wanted;
    const int fit = std::max(1, static_cast<int>(available / one));
    char text[200];
    std::snprintf(text, sizeof text,
                  "warning: --in-flight %d: %.2f GB of memory hold %d factorization(s) of %.2f GB at once; "
                  "factorizing %d at a time\n",
                  options.in_flight, available / 1e9, fit, one / 1e9, fit);
    std::cerr << text;
    return fit;
  }
  // On small grids starting a process costs more than the factorization.
  constexpr long long kSmallGrid = 60 * 60;
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  if (cells < kSmallGrid || cores < 2 || available <= 0.0 || 2.0 * one > available) return 1;
  return 2;
}

// The header and one row of the results table: full precision, whitespace
// separated, so that gnuplot and numpy read it as it is. A comment line
// naming the program and its data file comes first (plot.sh titles its
// pictures with it), then the column names. With --converge three more
// columns: the K reached and the estimated relative errors of the modulus and
// of 1000/Q of the main measure.
void write_sweep_header(const Profile& profile, const std::string& data_label, bool converge, std::ostream& table) {
  std::string name = data_label;  // one line, whatever the file name holds
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  table << "# " << profile.name << ", data file: " << name << '\n';
  const char* refinement = converge ? " K err_modulus err_1000/Q" : "";
  if (profile.modulus_trace == ModulusTrace::Shear) {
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

void write_sweep_row(const Profile& profile, double frec, double omega, const CycleSummary& s,
                     const ConvergedCycle* converged, std::ostream& table) {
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
  table << '\n';
}

// One progress line per finished cycle of a sweep on the error stream
// (redrawn in place on a terminal); the trace is not touched.
class Progress {
 public:
  explicit Progress(int cycles) : cycles_(cycles), start_(std::chrono::steady_clock::now()) {}
  void cycle_done(int i, double frec) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double left = elapsed / i * (cycles_ - i);
    char line[160];
    std::snprintf(line, sizeof line, "cycle %d of %d, %.6g Hz, elapsed %.1f s, about %.1f s left", i, cycles_, frec,
                  elapsed, left);
    if (terminal_) {
      std::cerr << '\r' << line << "\033[K" << (i == cycles_ ? "\n" : "") << std::flush;
    } else {
      std::cerr << line << '\n' << std::flush;
    }
  }

 private:
  int cycles_;
  std::chrono::steady_clock::time_point start_;
  bool terminal_ = isatty(2) != 0;
};

}  // namespace

int run(const Profile& profile, const RunOptions& options, const DataInput& input, std::ostream& out) {
  support::StageClock clock;
  Timer timer;
  if (profile.report_running_time) timer.start();
  // One run of a folder at a time, from before it reads anything.
  const FolderLock lock;

  // 1. Inputs, read and checked whole before any result file is touched: the
  //    data file (echoed on the trace), the size of the grid, the porosity
  //    field. A refused input leaves the files of an earlier run as they are.
  support::LineSource data(input.in, input.name);
  const std::string warning_prefix = profile.name + ": warning: ";
  data.warn_to(std::cerr, warning_prefix);
  input::DataFile file = input::read_data_file(data, out, profile.echo);
  const input::RunParameters& run = file.run;
  input::LayerTable& layers = file.layers;
  // The grid the system is solved on: K x K elements per cell with --refine K.
  check_grid_fits(refined_extent(run.nx, options.refine), refined_extent(run.ny, options.refine), options.sweep);
  if (profile.forced_water_proportion) {
    layers.phi_layer_m(1) = *profile.forced_water_proportion;
    layers.phi_layer_m(2) = *profile.forced_water_proportion;
  }
  // A layered sample of one layer is homogeneous: both halves take layer 1.
  support::LayerArray<double> half_values = layers.phi_layer_m;
  if (run.nlayers == 1) half_values(2) = half_values(1);
  CellArray<double> phi(run.nx, run.ny);
  input::porosity(run.nx, run.ny, half_values, run.model, phi, "porosity.frac", &std::cerr, warning_prefix);

  // 2. Result files, all opened (and emptied) before the computation.
  ResultFiles files(profile);
  write_sweep_header(profile, input.label, options.converge > 0.0, files.table.stream());

  // 3. Material map.
  CellArray<int> matnum(run.nx, run.ny);
  support::LayerArray<double> layer_size;
  input::build_material_map(run.nx, run.ny, layers.nl, layer_size, run.h, matnum, out);
  assign_material_map(run, matnum, files.map, files.map_gnu, out);
  files.map.close();
  // The map is whole in its files and the trace so far written, whatever ends
  // the run later (an interruption ends it without flushing anything).
  files.flush();
  out.flush();
  clock.lap("input");

  // 4. Coefficients of every cell (the rate-dependent term at the lowest
  //    frequency, for every cycle of a sweep).
  const double omega0 = kTwoPi * run.frec_min;
  rockphysics::ElasticCoefficients elastic(run.nx, run.ny);
  rockphysics::e_modulus(run, layers, matnum, phi, omega0, profile.e_modulus, out, elastic);
  rockphysics::InertialCoefficients inertial(run.nx, run.ny);
  const rockphysics::VolumeFractions last =
      rockphysics::mass_visco_coef(run, layers, matnum, phi, profile.mass_visco, out, inertial);
  clock.lap("coefficients");

  // 5. Refinement: with --refine K every cell becomes K x K elements that
  //    carry its coefficients; the plane waves stay those of the cells.
  const GridLevel grid = grid_level(run.nx, run.ny, run.h, options.refine);
  // (--converge builds the grids of its levels itself, from the cells)
  const ElementCoefficients element_coefficients(options.converge > 0.0 ? 1 : grid.refine, elastic, inertial);
  if (options.converge <= 0.0) print_refined_grid(grid, out);
  const rockphysics::ElasticCoefficients& grid_elastic = element_coefficients.elastic();
  const rockphysics::InertialCoefficients& grid_inertial = element_coefficients.inertial();

  // 6. Unknowns and the pattern of the global system (the same for every frequency).
  fem::DofMap xnod;
  fem::YalePattern pattern;
  if (options.converge <= 0.0) {
    xnod = fem::DofMap(grid.nx, grid.ny);
    fem::global_numbering(grid.nx, grid.ny, xnod);
    pattern = fem::build_yale_pattern(xnod);
  }
  clock.lap("numbering");

  list_line(out, {"  computes average density, "});
  const double rob_med = average_density(run, layers, matnum, phi, last);
  list_line(out, {"average density rob_med is (kg/m**3)", rob_med});
  // The readings at the sample's edges on a grid of the sample (the sample
  // length and the average density are the sample's whatever the grid).
  auto modulus_inputs = [&](const GridLevel& g) {
    return ModulusInputs{.nx = g.nx,
                         .ny = g.ny,
                         .h = g.h,
                         .sample_length = run.sample_length,
                         .rob_med = rob_med,
                         .s1 = last.s1,
                         .s3 = last.s3,
                         .phi_layer_1 = layers.phi_layer_m(1)};
  };

  // 7. The cycles: the first frequency of the sweep, or with --sweep all of
  //    them. The pattern is analysed once, on the system of cycle 1; every
  //    cycle assembles, factorizes, solves and extracts, up to two
  //    factorizations running at once, the results written in cycle order.
  const double log_max = std::log10(run.frec_max);
  const double log_min = std::log10(run.frec_min);
  const int cycles = options.sweep ? run.nfrec : 1;
  auto assemble = [&](int cycle_index) {
    fem::YaleSystem system;
    fem::assemble_global_system(kTwoPi * sweep_frequency(cycle_index, run, log_max, log_min), grid.h, xnod, pattern,
                     grid_elastic, grid_inertial, profile.element, system);
    return system;
  };
  const int in_flight = frequencies_in_flight(options, cycles, static_cast<long long>(grid.nx) * grid.ny);
  const std::unique_ptr<solver::SparseSolver> sparse =
      solver::make_solver({.pivot_order = fem::grid_pivot_order(grid.nx, grid.ny),
                           .mixed_precision = options.mixed_precision,
                           .concurrent_factorizations = in_flight});
  // --converge: the levels of refinement, kept for every cycle.
  std::optional<RefinementLadder> ladder;
  if (options.converge > 0.0) {
    ladder.emplace(elastic, inertial, run.nx, run.ny, run.h, profile.element, options.mixed_precision);
  }
  bool resolution_warned = false;  // the resolution warning is given once
  std::optional<FrequencyPipeline> pipeline;  // made once cycle 1 is analysed
  Progress progress(cycles);
  bool warned = false;  // the quasi-static warning is given once
  std::vector<cplx> z;
  const auto explain = [&](long long flag) { explain_singular(profile, file, flag); };
  int done = 0;  // cycles whose results are in the files
  try {
  for (int cycle_index = 1; cycle_index <= cycles; ++cycle_index) {
    const double frec = sweep_frequency(cycle_index, run, log_max, log_min);
    const double omega = kTwoPi * frec;
    list_line(out, {});
    list_line(out, {"cycle=", cycle_index});
    list_line(out, {"frec(Hz), omega ", frec, omega});

    const planewave::CellVelocities waves =
        planewave::plane_wave_velocities(run.nx, run.ny, omega, inertial, elastic, profile.plane_wave, out);
    if (profile.quasi_static_check) warn_if_not_quasi_static(profile, run.sample_length, frec, waves, warned);
    if (!resolution_warned) {
      resolution_warned = warn_if_unresolved(profile.name, frec, run.h, run.nx, run.ny,
                                             options.converge > 0.0 ? options.max_refine : grid.refine,
                                             options.converge > 0.0, elastic, inertial, std::cerr,
                                             /*offer_converge=*/options.converge <= 0.0);
    }
    clock.lap("plane waves");
    // The grid this cycle is read on: the run's, or the last level --converge solved.
    const fem::DofMap* cycle_xnod = &xnod;
    const rockphysics::ElasticCoefficients* cycle_elastic = &grid_elastic;
    GridLevel cycle_grid = grid;
    ConvergedCycle converged;
    if (ladder) {
      auto read = [&](const RefinementLevel& level, const std::vector<cplx>& solution) {
        std::ostringstream discard;
        const CycleSummary s =
            effective_modulus(profile, solution, level.xnod, modulus_inputs(level.grid), discard, discard, discard);
        return main_reading(profile, s);
      };
      check_solver(converge_cycle(*ladder, omega, grid.refine, options.max_refine, options.converge, read, z,
                                  converged),
                   out, explain);
      const RefinementLevel& level = ladder->level(converged.refine);
      cycle_xnod = &level.xnod;
      cycle_elastic = &level.elastic;
      cycle_grid = level.grid;
      report_convergence(profile.name, frec, options.converge, options.max_refine, converged, out, std::cerr);
      print_refined_grid(cycle_grid, out);
      list_line(out, {"number of unknowns nodos = ",
                      static_cast<int>(fem::number_of_unknowns(cycle_grid.nx, cycle_grid.ny))});
    } else if (cycle_index == 1) {
      fem::YaleSystem first;
      if (cycles == 1) {
        // no other assembly: the pattern's arrays become the system's, and
        // the rest of its memory goes to the factors
        fem::assemble_global_system(kTwoPi * sweep_frequency(1, run, log_max, log_min), grid.h, xnod,
                                    std::move(pattern), grid_elastic, grid_inertial, profile.element, first);
        pattern = fem::YalePattern{};
      } else {
        first = assemble(1);
      }
      clock.lap("assembly");
      list_line(out, {"number of unknowns nodos = ", first.n});
      // the conditions of the test, as the list of the unknowns held at zero
      const std::vector<std::int32_t> prescribed = fem::prescribed_unknowns(xnod, profile.element.test);
      check_solver(sparse->analyse(first, prescribed), out, explain);
      if (cycles == 1) release_matrix(first);  // the solver keeps what it needs of it
      pipeline.emplace(*sparse, in_flight, assemble, std::move(first));
      while (pipeline->started() < std::min(cycles, pipeline->in_flight())) pipeline->start();
    } else {
      list_line(out, {"number of unknowns nodos = ", static_cast<int>(fem::number_of_unknowns(grid.nx, grid.ny))});
    }
    if (!ladder) {
      check_solver(pipeline->finish(z), out, explain);
      if (pipeline->started() < cycles) pipeline->start();
    }
    clock.lap("solve");

    const CycleSummary summary = effective_modulus(profile, z, *cycle_xnod, modulus_inputs(cycle_grid), out,
                                                   files.velocity.stream(), files.inverse_q.stream());
    pressure_fields(z, *cycle_xnod, cycle_grid.nx, cycle_grid.ny, cycle_grid.h, *cycle_elastic,
                    files.pressure.stream(), files.gradient.stream());
    clock.lap("extraction");

    if (profile.sweep_files) {
      // Sweep records of the weighted modulus, one line per cycle.
      const CompressibilityResult& r = summary.weighted;
      support::write_formatted(files.fort16->stream(), "(g15.5,2x,g15.5)", {frec, r.vel_fe});
      support::write_formatted(files.fort17->stream(), "(g15.5,2x,g15.5)", {frec, r.qinv_fe});
      support::write_formatted(files.fort54->stream(), "(g15.5,2x,g15.5)", {frec, r.q_fe});
      list_line(files.fort18->stream(), {frec, r.mstar.real(), r.mstar.imag()});
      list_line(files.fort18->stream(), {frec, r.mstar.real(), r.mstar.imag()});
    }
    write_sweep_row(profile, frec, omega, summary, ladder ? &converged : nullptr, files.table.stream());
    files.flush();
    check_written(out, "standard output");
    if (options.sweep) progress.cycle_done(cycle_index, frec);
    done = cycle_index;
  }
  } catch (const support::Failure& failure) {
    // A sweep that ends early: say what its files hold.
    if (!options.sweep) throw;
    try {
      files.flush();
    } catch (const support::Failure&) {
      // the failure of the run is the one to report
    }
    const std::string held = done == 0 ? "no cycle" : done == 1 ? "cycle 1" : "cycles 1 to " + std::to_string(done);
    throw support::Failure(failure.status, std::string(failure.what()) + "; the result files hold " + held +
                                               " of " + std::to_string(cycles) + ", the incomplete sweep table is " +
                                               files.table.name());
  }

  if (profile.report_running_time) {
    support::write_formatted(out, "(/1x,'running time=',f15.6,'hours')", {timer.elapsed() / 3600.0});
  }
  files.close();
  check_written(out, "standard output");
  return profile.normal_stop;
}

namespace {

// The name a data file read from standard input is known by in the results
// table: the name of the file standard input is redirected from, when it is
// one (the name alone, so that the same run in another folder writes the
// same table).
std::string standard_input_label() {
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::read_symlink("/proc/self/fd/0", ec);
  if (!ec && target.is_absolute() && std::filesystem::is_regular_file(target, ec)) return target.filename().string();
  return "standard input";
}

// Opens the data file argument (taken relative to where the program was
// started). A directory is refused by name; a FIFO is read like a pipe.
std::ifstream open_data_file(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    throw support::Failure(support::kStatusInput, path + ": is a directory; the data file must be a file or a pipe");
  }
  errno = 0;
  std::ifstream file(path);
  if (!file) {
    const int err = errno;
    throw support::Failure(support::kStatusInput,
                           path + ": cannot open for reading (" + (err != 0 ? std::strerror(err) : "unknown error") +
                               ")");
  }
  return file;
}

// Makes `dir` (and its parents) when missing and moves the run into it: the
// result files and porosity.frac are then those of `dir`. Status 5 when it
// cannot be made or entered.
void enter_output_dir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir)) {
    throw support::Failure(support::kStatusFile,
                           dir + ": the output directory cannot be created (" +
                               (ec ? ec.message() : std::string("a file of that name exists")) + ")");
  }
  if (::chdir(dir.c_str()) != 0) {
    const int err = errno;
    throw support::Failure(support::kStatusFile,
                           dir + ": the output directory cannot be entered (" + std::strerror(err) + ")");
  }
}

}  // namespace

RunInput::RunInput(const RunOptions& options, FileBuffer& trace_buffer) {
  // --quiet: the trace is written as usual, to nowhere.
  if (options.quiet && trace_buffer.open("/dev/null") != 0) trace_buffer.attach(1);
  if (options.reads_standard_input()) {
    input::check_data_source(0, "standard input");
    label_ = standard_input_label();
  } else {
    file_ = open_data_file(options.data_file);
    from_file_ = true;
    name_ = label_ = options.data_file;
  }
  if (!options.output_dir.empty()) enter_output_dir(options.output_dir);
}

DataInput RunInput::data() {
  return DataInput{from_file_ ? static_cast<std::istream&>(file_) : std::cin, name_, label_};
}

int program_main(const Program& program, char** argv) {
  std::ios::sync_with_stdio(false);
  // The trace goes through a buffer that remembers why a write failed.
  FileBuffer trace_buffer;
  trace_buffer.attach(1);
  std::ostream trace(&trace_buffer);
  const std::string& name = program.profile.name;
  int status = 0;
  try {
    RunOptions options;
    try {
      options = parse_options(program.profile, argv);
      if (program.refuse_options) program.refuse_options(options);
    } catch (const support::Failure& refused) {
      // the reason, with this program's own usage
      const std::string what = refused.what();
      std::ostringstream usage;
      program.usage(usage);
      throw support::Failure(refused.status, what.substr(0, what.find("\n\n")) + "\n\n" + usage.str());
    }
    if (options.help) {
      program.usage(trace);
      check_written(trace, "standard output");
      return 0;
    }
    RunInput input(options, trace_buffer);  // --quiet, the data file argument, -o DIR
    support::catch_interruptions(name);
    status = program.run(options, input.data(), trace);
    report_end(trace, [&] { std::cerr << "STOP " << status << '\n'; }, status);
  } catch (const support::Stop& stop) {
    status = stop.code;
    report_end(trace, [&] { std::cerr << "STOP " << stop.code << '\n'; }, status);
  } catch (const support::Failure& failure) {
    status = failure.status;
    report_end(trace, [&] { std::cerr << name << ": " << failure.what() << '\n'; }, status);
  } catch (const std::bad_alloc&) {
    status = support::kStatusNoMemory;
    report_end(trace, [&] { std::cerr << name << ": not enough memory for this grid\n"; }, status);
  }
  support::run_ended(status);
  std::cerr.flush();
  return status;
}

int main_for(const Profile& profile, char** argv) {
  return program_main({.profile = profile,
                       .usage = [&](std::ostream& out) { print_usage(profile, out); },
                       .run = [&](const RunOptions& options, const DataInput& input,
                                  std::ostream& out) { return run(profile, options, input, out); },
                       .refuse_options = {}},
                      argv);
}

}  // namespace driver
