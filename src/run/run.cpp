// The run of an experiment, the same numbered stages for every program: read
// the data file, build the sample, compute the coefficients of every cell,
// choose the mesh and the frequency plan, then per cycle take the plane waves
// of the cells, solve (as the plan says), and read the experiment's results
// into the trace and the result files.
#include "run/run.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "experiment/grading.hpp"
#include "experiment/resolution.hpp"
#include "experiment/solver_outcome.hpp"
#include "fem/mesh.hpp"
#include "input/cell_properties.hpp"
#include "input/data_file.hpp"
#include "input/data_source.hpp"
#include "input/material_map.hpp"
#include "input/layer_stack.hpp"
#include "input/porosity.hpp"
#include "input/unused_values.hpp"
#include "planewave/plane_waves.hpp"
#include "rockphysics/e_modulus.hpp"
#include "rockphysics/mass_visco_coef.hpp"
#include "run/folder_lock.hpp"
#include "run/grid_check.hpp"
#include "run/plans.hpp"
#include "run/result_files.hpp"
#include "run/stages.hpp"
#include "run/sweep_journal.hpp"
#include "run/timer.hpp"
#include "run/zener_file.hpp"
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

namespace {

// A sweep that ends early: what its files hold, added to the failure.
[[noreturn]] void fail_with_files_held(const support::Failure& failure, ResultFiles& files, int done, int cycles) {
  try {
    files.flush();
  } catch (const support::Failure&) {
    // the failure of the run is the one to report
  }
  const std::string held = done == 0 ? "no cycle" : done == 1 ? "cycle 1" : "cycles 1 to " + std::to_string(done);
  throw support::Failure(failure.status, std::string(failure.what()) + "; the result files hold " + held + " of " +
                                             std::to_string(cycles) + ", " + files.incomplete_tables());
}

// Where a missing porosity.frac was looked for (the working folder, which -o
// DIR makes the output folder) and whether one lies beside the data file.
std::string where_porosity_file_is(const std::string& data_folder) {
  std::error_code ec;
  if (std::filesystem::exists("porosity.frac", ec)) return "";
  std::string text = " (looked for in " + std::filesystem::current_path(ec).string() +
                     ", the folder of the run: the output folder of -o, else the working directory";
  if (!data_folder.empty()) {
    const std::filesystem::path beside = std::filesystem::path(data_folder) / "porosity.frac";
    if (std::filesystem::exists(beside, ec)) text += "; one lies beside the data file: " + beside.string();
  }
  return text + ")";
}

}  // namespace

int run(Experiment& experiment, const RunOptions& options, const DataInput& input, std::ostream& trace_stream) {
  const Profile& profile = experiment.profile();
  support::StageClock clock;
  Timer timer;
  if (profile.report_running_time) timer.start();
  // One run of a folder at a time, from before it reads anything.
  const FolderLock lock;
  const bool converge = options.converge > 0.0;
  // The trace, fingerprinted as it goes (and its cycles kept) for the
  // journal of a sweep.
  TraceRecorder recorder(trace_stream.rdbuf());
  std::ostream out(&recorder);
  const auto trace_written = [&] {
    out.flush();
    check_written(trace_stream, "standard output");
  };

  // --resume: the journal of the sweep that ended early in this folder.
  std::optional<SweepJournal> journal;
  if (options.resume) {
    journal = SweepJournal::load();
    std::error_code ec;
    const std::string here = std::filesystem::current_path(ec).string();
    if (finished_tables_here(experiment.result_files())) {
      // (a journal left beside finished tables: the run ended as it removed it)
      if (journal) SweepJournal::discard_earlier();
      std::cerr << profile.name << ": nothing to resume: the sweep in " << here
                << " has ended normally, its files are complete and left as they are\n";
      return profile.normal_stop;
    }
    if (!journal) {
      throw support::Failure(support::kStatusInput,
                             "nothing to resume in " + here +
                                 ": no sweep that ended early is recorded there (.rockfem.resume); run it "
                                 "without --resume");
    }
  }

  // 1. Inputs, read and checked whole before any result file is touched: the
  //    data file (echoed on the trace), the size of the grid, the porosity
  //    field. A refused input leaves the files of an earlier run as they are.
  support::LineSource data(input.in, input.name);
  const std::string warning_prefix = profile.name + ": warning: ";
  data.warn_to(std::cerr, warning_prefix);  // a real written without a decimal point
  // (a layer stack reads any number of layer records)
  constexpr int kStackLayers = 10000;
  input::DataFile file = input::read_data_file(data, out, profile.echo, options.layer_stack ? kStackLayers : 2);
  const std::string echo = recorder.take_fingerprint();
  const input::RunParameters& run = file.run;
  input::LayerTable& layers = file.layers;
  // The grid the system is solved on: K x K elements per cell with --refine K.
  const int fine_nx = fem::refined_extent(run.nx, options.refine);
  const int fine_ny = fem::refined_extent(run.ny, options.refine);
  check_grid_fits(fine_nx, fine_ny, options.sweep);
  const int factorizations = experiment.factorizations_per_frequency(options.sweep);
  if (factorizations > 1) {
    check_memory_for_factorizations(fine_nx, fine_ny, factorizations, "the two factorizations of a stiffness sweep");
  }
  // what the sample model leaves unused of the data file, said once (a layer
  // stack uses every record)
  if (!options.layer_stack) {
    for (const std::string& unused : input::unused_values(file, profile.forced_water_proportion.has_value()))
      std::cerr << warning_prefix << unused << '\n';
  }
  if (profile.forced_water_proportion) {
    for (int m = 1; m <= layers.phi_layer_m.size(); ++m) layers.phi_layer_m(m) = *profile.forced_water_proportion;
  }
  // With --layer-stack every cell takes the record of its layer of the stack.
  std::optional<CellArray<int>> stack;
  if (options.layer_stack) stack = input::layer_stack_map(run.nx, run.ny, layers.nl, run.nlayers);
  CellArray<double> phi(run.nx, run.ny);
  if (stack && run.model == 0) {
    for (int k = 1; k <= run.ny; ++k)
      for (int j = 1; j <= run.nx; ++j) phi(j, k) = layers.phi_layer_m((*stack)(j, k));
  } else {
    // A layered sample of one layer is homogeneous: both halves take layer 1.
    support::LayerArray<double> half_values = layers.phi_layer_m;
    if (run.nlayers == 1) half_values(2) = half_values(1);
    try {
      input::porosity(run.nx, run.ny, half_values, run.model, phi, "porosity.frac", &std::cerr, warning_prefix);
    } catch (const support::Failure& failure) {
      throw support::Failure(failure.status, failure.what() + where_porosity_file_is(input.folder));
    }
  }

  // Per-cell properties: each cell given gets a record of its own, its
  // layer's (layer 1 in the specified model) with the values of the file.
  std::optional<CellArray<int>> records;  // the record of each cell for the coefficient stages
  if (!options.cell_properties.empty()) {
    records = apply_cell_properties(input::read_cell_properties(options.cell_properties, run), run,
                                    stack ? &*stack : nullptr, layers, phi);
  }

  // the frequencies of the sweep formula: the data file's nfrec, or --points
  const int points = options.points > 0 ? options.points : run.nfrec;
  const int cycle_count = options.sweep ? points : 1;

  // 2. Result files, all opened (and emptied) before the computation; a
  //    sweep keeps its journal beside them (see sweep_journal.hpp). With
  //    --resume, the same run (checked) whose files keep their finished cycles.
  std::vector<ResultFile> result_files = experiment.result_files();
  // a reduced sweep's Zener model, for the readings that have one
  const std::string zener_file = options.reduced ? experiment.zener_file() : std::string();
  if (!zener_file.empty()) result_files.push_back({zener_file, true});
  const RunRecord record{.program = profile.name,
                         .data_label = input.label,
                         .options = deciding_options(options),
                         .echo = echo,
                         .porosity = run.model == 1 ? file_fingerprint("porosity.frac") : "-",
                         .cell_properties = options.cell_properties.empty()
                                                ? "-"
                                                : file_fingerprint(options.cell_properties),
                         .cycles = cycle_count};
  if (journal) journal->check_same_run(record);
  if (!journal) SweepJournal::discard_earlier();
  std::optional<ResultFiles> opened;
  if (journal) {
    opened.emplace(result_files, options.graded, journal->kept_sizes());
    // what the readings of the kept cycles said, from their rows
    for (const ResultFile& f : result_files)
      if (f.table) experiment.kept_rows(f.name, kept_table(f.name));
  } else {
    opened.emplace(result_files, options.graded);
    experiment.write_headers(*opened, input.label, {.converge = converge, .graded = options.graded, .reduced = options.reduced});
  }
  ResultFiles& files = *opened;
  if (!journal && options.sweep && !options.reduced) {
    files.flush();
    journal.emplace(record, files.names_on_disk());
  }

  // 3. Material map: every cell material 1, or with --layer-stack the
  //    layer of each cell.
  CellArray<int> matnum(run.nx, run.ny);
  if (stack) {
    input::print_layer_stack(run.ny, run.h, layers.nl, run.nlayers, out);
    matnum = *stack;
    write_layer_map(run, matnum, files.map(), files.map_gnu(), out);
  } else {
    support::LayerArray<double> layer_size;
    input::build_material_map(run.nx, run.ny, layers.nl, layer_size, run.h, matnum, out);
    assign_material_map(run, matnum, files.map(), files.map_gnu(), out);
  }
  files.map().close();
  // The map is whole in its files and the trace so far written, whatever ends
  // the run later (an interruption ends it without flushing anything).
  files.flush();
  out.flush();
  clock.lap("input");

  // 4. Coefficients of every cell (the rate-dependent term at the lowest
  //    frequency, for every cycle of a sweep).
  //    The checks that stop the run in cell (1,1) are counted in the others.
  //    A layer stack shows the blocks of the first cell of each layer; cells
  //    with properties of their own take their own records.
  const double omega0 = kTwoPi * run.frec_min;
  rockphysics::CellChecks checks;
  std::optional<CellArray<char>> first_cells;
  if (stack) first_cells = first_cell_of_each_layer(matnum);
  const CellArray<char>* firsts = first_cells ? &*first_cells : nullptr;
  const CellArray<int>& cell_records = records ? *records : matnum;
  rockphysics::ElasticCoefficients elastic(run.nx, run.ny);
  try {
    rockphysics::e_modulus(run, layers, cell_records, phi, omega0, profile.e_modulus, out, elastic, &checks, firsts);
  } catch (const support::Stop& stop) {
    if (stop.code == 12345 && checks.stopped.cells > 0) {
      explain_negative_lambda1(profile.name, file, checks.stopped,
                               cell_records(checks.stopped.j, checks.stopped.k), std::cerr);
    }
    throw;
  }
  rockphysics::InertialCoefficients inertial(run.nx, run.ny);
  const rockphysics::VolumeFractions last = rockphysics::mass_visco_coef(
      run, layers, cell_records, phi, profile.mass_visco, out, inertial, &checks, firsts);
  if (stack || records) stop_on_failing_cell(profile.name, checks, out);
  warn_of_failing_cells(profile.name, checks, static_cast<long long>(run.nx) * run.ny, std::cerr);
  const Sample sample{file, cell_records, phi, elastic, inertial, last};
  experiment.check_cells(sample, out);
  clock.lap("coefficients");

  // The frequencies of the run: the first of the sweep formula, or with
  // --sweep all of them (the data file's nfrec, or --points).
  const double log_max = std::log10(run.frec_max);
  const double log_min = std::log10(run.frec_min);
  auto frec_of = [&](int i) { return sweep_frequency(i, points, run.frec_min, log_max, log_min); };
  auto omega_of = [&](int i) { return kTwoPi * frec_of(i); };
  double highest_omega = 0.0;  // a graded mesh is graded for it
  for (int i = 1; i <= cycle_count; ++i) highest_omega = std::max(highest_omega, omega_of(i));

  // 5. The mesh: with --refine K every cell becomes K x K elements that carry
  //    its coefficients, with --graded the cells along the boundary layers
  //    are divided into elements graded toward them; numbered. The plane
  //    waves stay those of the cells. (--converge builds the meshes of its
  //    levels itself, from the cells.)
  std::optional<fem::Mesh> mesh;
  if (!converge && options.graded) {
    const fem::Division division = graded_division(elastic, inertial, run.h, highest_omega, 0);
    long long gx = 0, gy = 0;
    for (const auto& c : division.columns) gx += static_cast<long long>(c.size());
    for (const auto& r : division.rows) gy += static_cast<long long>(r.size());
    check_grid_fits(static_cast<int>(std::min<long long>(gx, INT_MAX)), static_cast<int>(std::min<long long>(gy, INT_MAX)),
                    options.sweep);
    mesh.emplace(elastic, inertial, run.h, division);
    mesh->print(out);
  } else if (!converge) {
    mesh.emplace(elastic, inertial, run.h, options.refine);
    mesh->print(out);
  }
  clock.lap("numbering");
  experiment.prepare(sample, out);

  // 6. The frequency plan: the first frequency of the sweep, or with --sweep
  //    all of them, on the mesh (up to --in-flight at once) or on the levels
  //    of --converge.
  const auto explain = [&](long long flag) { explain_singular(profile, file, flag); };
  std::unique_ptr<FrequencyPlan> plan;
  if (converge) {
    const double graded_omega = options.graded ? highest_omega : 0.0;
    const LevelMeshes levels{elastic, inertial, run.h, graded_omega};
    const int finest_level = options.graded ? options.max_level : options.max_refine;
    const auto [finest_x, finest_y] = levels.extent(finest_level);
    // each cycle in flight holds the levels up to the finest: 1 + 1/4 + 1/16 + ... of it
    // (graded levels: about 1 + 1/2 + 1/4 + ...)
    const int in_flight = frequencies_in_flight(options, cycle_count, finest_x * finest_y,
                                                options.graded ? 2.0 : 4.0 / 3.0);
    plan = std::make_unique<ConvergencePlan>(
        experiment, sample, options.mixed_precision,
        ConvergencePlan::Levels{.start = options.graded ? 0 : options.refine,
                                .max_refine = finest_level,
                                .tol = options.converge,
                                .graded_omega = graded_omega},
        cycle_count, in_flight, omega_of, frec_of, explain);
  } else if (options.reduced) {
    const int in_flight = frequencies_in_flight(options, cycle_count, mesh->elements(), factorizations);
    plan = std::make_unique<ReducedPlan>(
        experiment, *mesh,
        ReducedModel::Settings{.tol = options.reduced_tol, .mixed_precision = options.mixed_precision}, cycle_count,
        in_flight, omega_of, explain, out);
    auto& reduced = static_cast<ReducedPlan&>(*plan);
    if (!zener_file.empty()) {
      clock.lap("reduced model");
      write_zener_file(experiment, reduced, omega_of(1), omega_of(cycle_count), options.mechanisms, input.label,
                       files.stream(zener_file));
      clock.lap("zener model");
    }
    reduced.finish_check(out);
  } else {
    const int in_flight = frequencies_in_flight(options, cycle_count, mesh->elements(), factorizations);
    plan = std::make_unique<DirectPlan>(experiment, *mesh, options.mixed_precision, cycle_count, in_flight, omega_of,
                                        explain, clock);
  }

  // 7. The cycles, the results written in cycle order. A resumed sweep's
  //    kept cycles give their warnings again (from their plane waves) and
  //    their trace as it was written; the plan starts after them.
  int kept = 0;
  if (journal) {
    const std::string before_cycles = recorder.take_fingerprint();
    if (options.resume) {
      journal->check_sample_and_continue(before_cycles);
      kept = journal->kept_cycles();
      std::cerr << profile.name << ": resuming the sweep: "
                << (kept == 0 ? std::string("no frequency was finished")
                              : "frequencies 1 to " + std::to_string(kept) + " of " + std::to_string(cycle_count) +
                                    " are kept")
                << (kept == cycle_count ? ", none is left to compute\n" : "\n");
    } else {
      journal->start_cycles(before_cycles);
    }
    recorder.take_bytes();  // the cycles' trace is kept from here on
  }
  plan->begin_at(kept + 1);
  Progress progress(cycle_count, kept + 1);
  bool quasi_static_warned = false;  // each warning is given once
  bool resolution_warned = false;
  int done = 0;  // cycles whose results are in the files
  try {
    for (int index = 1; index <= cycle_count; ++index) {
      support::check_interruption(done == 0 ? "before the first cycle" : "after cycle " + std::to_string(done));
      const Cycle cycle{.index = index, .frec = frec_of(index), .omega = omega_of(index)};
      std::ostringstream kept_cycle;
      std::ostream& cycle_out = index <= kept ? kept_cycle : out;
      list_line(cycle_out, {});
      list_line(cycle_out, {"cycle=", index});
      list_line(cycle_out, {"frec(Hz), omega ", cycle.frec, cycle.omega});

      const planewave::CellVelocities waves = planewave::plane_wave_velocities(
          run.nx, run.ny, cycle.omega, inertial, elastic, profile.plane_wave, cycle_out);
      if (profile.quasi_static_check) {
        warn_if_not_quasi_static(profile.name, run.sample_length, cycle.frec, waves, quasi_static_warned);
      }
      if (!resolution_warned && !options.graded) {
        // (a graded mesh starts at a third of the thinnest decay length of
        // the highest frequency, beside every line that is graded)
        resolution_warned = warn_if_unresolved(profile.name, cycle.frec, run.h, run.nx, run.ny,
                                               converge ? options.max_refine : options.refine, converge, elastic,
                                               inertial, std::cerr,
                                               /*offer_converge=*/experiment.converges() && !converge);
      }
      clock.lap("plane waves");
      if (index <= kept) {
        if (index == kept) out << journal->kept_trace();
        recorder.take_bytes();
        done = index;
        continue;
      }

      CycleSolution solution;
      plan->solve(index, out, solution);
      clock.lap("solve");

      Cycle read_cycle = cycle;
      if (solution.converged) read_cycle.converged = &*solution.converged;
      read_cycle.estimate = solution.estimate;
      experiment.read(*solution.mesh, read_cycle, solution.values, files, out);
      clock.lap("extraction");

      files.flush();
      trace_written();
      if (journal) journal->cycle_done(index, recorder.take_bytes());
      if (options.sweep) progress.cycle_done(index, cycle.frec);
      done = index;
    }
    support::check_interruption("after the last cycle");
  } catch (const support::Failure& failure) {
    if (!options.sweep) throw;
    fail_with_files_held(failure, files, done, cycle_count);
  }

  // 8. The end: every table takes its own name.
  if (profile.report_running_time) {
    support::write_formatted(out, "(/1x,'running time=',f15.6,'hours')", {timer.elapsed() / 3600.0});
  }
  files.close();
  trace_written();
  if (journal) journal->finish();
  return profile.normal_stop;
}

}  // namespace driver
