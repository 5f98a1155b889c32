// The run of an ensemble, in numbered stages: read and check the data file,
// define the fields, then for each realization generate its field in its
// folder and run the program there (two at a time), and at the end gather
// the realizations' tables into the ensemble table.
#include "ensemble/ensemble_run.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ensemble/child_process.hpp"
#include "ensemble/ensemble_table.hpp"
#include "ensemble/realization_input.hpp"
#include "ensemble/realization_logs.hpp"
#include "ensemble/realization_tables.hpp"
#include "fractal/command_line.hpp"
#include "fractal/porosity_file.hpp"
#include "fractal/water_proportion.hpp"
#include "input/data_file.hpp"
#include "run/folder_lock.hpp"
#include "run/memory_budget.hpp"
#include "run/output_file.hpp"
#include "run/result_files.hpp"
#include "solver/blas_threads.hpp"
#include "solver/mpi_session.hpp"
#include "solver/sparse_solver.hpp"
#include "support/fortran_read.hpp"
#include "support/interruption.hpp"
#include "support/stop.hpp"

extern char** environ;

namespace ensemble {
namespace {

namespace fs = std::filesystem;
using driver::EnsembleCall;
using driver::RunOptions;

[[noreturn]] void refuse(const std::string& message) { throw support::Failure(support::kStatusInput, message); }

// 1. The data file, read and checked as the program reads it (its warnings
//    said once, here): a refused file ends the ensemble before anything is
//    made, and only a fractal sample has fields to generate.
input::DataFile read_fractal_data(const EnsembleCall& call, const std::string& text, std::ostream& out) {
  std::istringstream in(text);
  support::LineSource source(in, call.data.name);
  source.warn_to(std::cerr, call.profile.name + ": warning: ");
  std::ostringstream echo;  // each realization's trace holds it
  input::DataFile file;
  try {
    file = input::read_data_file(source, echo, call.profile.echo, call.options.layer_stack ? 10000 : 2);
  } catch (const support::Stop&) {
    out << echo.str();  // the stop's own lines
    throw;
  }
  if (file.run.model != 1) {
    refuse(call.data.name + ": model = " + std::to_string(file.run.model) +
           " (the layered sample): --realizations generates the porosity.frac of the fractal model (model = 1); "
           "set model to 1 in the data file");
  }
  return file;
}

// How many realizations run at once: two when two cores are there and the
// memory holds two of them (each counted as two factorizations of its grid:
// a stiffness sweep holds two, a sweep of the others may have two workers).
int realizations_in_flight(const EnsembleCall& call, const input::RunParameters& run) {
  const RunOptions& o = call.options;
  const int realizations = o.realizations;
  if (realizations < 2 || solver::available_cores() < 2) return 1;
  const int k = o.converge > 0.0 ? o.max_refine : o.refine;
  const long long cells = static_cast<long long>(run.nx) * k * run.ny * k;
  const double one = 2.0 * solver::estimated_peak_bytes(cells) * (o.converge > 0.0 ? 4.0 / 3.0 : 1.0);
  const double available = driver::memory_budget().bytes();
  if (available > 0.0 && 2.0 * one > available) {
    std::cerr << call.profile.name << ": warning: the memory (" << available / 1e9 << " GB) holds one realization of "
              << one / 1e9 << " GB at a time: running them one after another\n";
    return 1;
  }
  return 2;
}

// One realization: its seed, folder, process and how it ended.
struct Realization {
  std::uint64_t seed = 0;
  std::string folder;  // its name in the output folder
  std::unique_ptr<ChildProcess> process;
  bool normal = false;
  RealizationEnd end;
};

std::string folder_name(int index, int count) {
  const int width = std::max(3, static_cast<int>(std::to_string(count).size()));
  std::string digits = std::to_string(index);
  return "realization_" + std::string(static_cast<std::size_t>(width) - digits.size(), '0') + digits;
}

// What every realization shares: the program and the arguments of its run
// (the command line less the options of the ensemble and of its trace), its
// environment and standard input.
struct Launcher {
  const EnsembleCall& call;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  const DataForRealizations& data;
  fs::path output_folder;  // absolute

  Launch launch_of(const std::string& folder) const {
    Launch l;
    l.argv.push_back(call.program);
    l.argv.insert(l.argv.end(), arguments.begin(), arguments.end());
    // -o as the command line names it, from where the program started
    const std::string& o = call.options.output_dir;
    l.argv.push_back("-o");
    l.argv.push_back(o.empty() ? folder : (o.back() == '/' ? o : o + "/") + folder);
    l.working_folder = call.start_folder;
    l.standard_output = (output_folder / folder / "trace.txt").string();
    l.standard_error = (output_folder / folder / kErrorsFile).string();
    l.standard_input = data.standard_input();
    l.standard_input_offset = data.offset();
    l.environment = environment;
    return l;
  }
};

// 2. A realization's field, generated in its folder by the generator of
//    fractal_porosity, and its run started.
void start(Realization& r, const fractal::FieldOptions& field, const fractal::Plan& plan, const Launcher& launcher,
           std::ostream& out) {
  std::error_code ec;
  fs::create_directories(r.folder, ec);
  if (ec || !fs::is_directory(r.folder)) {
    throw support::Failure(support::kStatusFile, r.folder + ": the folder of the realization cannot be made (" +
                                                     (ec ? ec.message() : std::string("a file of that name exists")) +
                                                     ")");
  }
  fractal::FieldOptions own = field;
  own.seed = r.seed;
  const fractal::WaterProportion w = fractal::water_proportion(own);
  fractal::write_porosity_file(r.folder + "/porosity.frac", w.phi);
  out << " " << r.folder << ": seed " << r.seed << ", porosity.frac "
      << fractal::summary_line(fractal::summarize(w), own) << '\n';
  for (const std::string& warning : fractal::data_file_warnings(plan, w.phi))
    std::cerr << launcher.call.profile.name << ": warning: " << r.folder << ": " << warning << '\n';
  out.flush();
  r.process = std::make_unique<ChildProcess>(launcher.launch_of(r.folder));
}

// 3. Waits until one of the running realizations ends and returns it;
//    a SIGINT or SIGTERM meanwhile stops them all and ends the ensemble.
int wait_for_one(std::vector<Realization>& all, std::deque<int>& running) {
  const support::InterruptibleWait waiting;
  for (;;) {
    if (const int signo = support::interruption(); signo != 0) {
      std::string stopped;
      for (int i : running) {
        all[static_cast<std::size_t>(i)].process->terminate();
        stopped += (stopped.empty() ? "" : ", ") + all[static_cast<std::size_t>(i)].folder;
      }
      for (int tries = 0; tries < 200; ++tries) {  // their files flushed, within 10 s
        bool all_ended = true;
        for (int i : running) all_ended = all[static_cast<std::size_t>(i)].process->ended() && all_ended;
        if (all_ended) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      throw support::Failure(support::kStatusInterrupted,
                             "interrupted by " + support::signal_name(signo) + "; stopped " + stopped +
                                 " (their folders hold what they had written); no ensemble table");
    }
    for (auto it = running.begin(); it != running.end(); ++it) {
      if (all[static_cast<std::size_t>(*it)].process->ended()) {
        const int i = *it;
        running.erase(it);
        return i;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// What each realization's run is given: the command line without the
// options of the ensemble (and of the trace, which goes to its folder), the
// environment; with two at a time, each its share of the cores (one BLAS
// thread unless the environment chooses, one frequency at a time unless the
// command line does).
Launcher launcher_for(const EnsembleCall& call, const DataForRealizations& data, int in_flight) {
  Launcher l{.call = call,
             .arguments = driver::arguments_without(call.profile, call.arguments,
                                                    {"--realizations", "--std", "--corr", "--corr-x", "--corr-y",
                                                     "--hurst", "--seed", "--min", "--max", "-o", "--quiet"}),
             .environment = {},
             .data = data,
             .output_folder = fs::current_path()};
  bool threads_chosen = false;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string variable = *e;
    threads_chosen =
        threads_chosen || variable.rfind("OPENBLAS_NUM_THREADS=", 0) == 0 || variable.rfind("OMP_NUM_THREADS=", 0) == 0;
    l.environment.push_back(variable);
  }
  if (in_flight > 1) {
    if (!threads_chosen) l.environment.push_back("OPENBLAS_NUM_THREADS=1");
    if (call.options.in_flight == 0) {
      l.arguments.push_back("--in-flight");
      l.arguments.push_back("1");
    }
  }
  return l;
}

// 4. The ensemble table over the realizations that ended normally (one whose
//    tables cannot be read counts as failed): NAME when all did, else left
//    as NAME.part naming the failed ones. Returns the realizations in it.
std::size_t write_table(const EnsembleCall& call, std::vector<Realization>& all, const fractal::FieldOptions& field,
                        std::ostream& out) {
  const driver::Profile& profile = call.profile;
  std::vector<RealizationCurves> curves;
  std::string failed;
  for (Realization& r : all) {
    if (r.normal) {
      try {
        RealizationCurves c = read_realization(r.folder, profile.ensemble_quantities);
        if (curves.empty() || same_frequencies(c, curves.front())) {
          curves.push_back(std::move(c));
          continue;
        }
        r.end.summary = "its tables hold other frequencies than those of the realizations before it";
      } catch (const support::Failure& f) {
        r.end.summary = f.what();
      }
      r.normal = false;
      r.end.status = support::kStatusInput;
      std::cerr << profile.name << ": " << r.folder << " (seed " << r.seed << ") is left out: " << r.end.summary
                << '\n';
    }
    failed += (failed.empty() ? "" : ", ") + r.folder;
  }
  if (curves.empty()) return 0;
  const std::string& table = profile.ensemble_table;
  TableHeading heading{.program = profile.name, .data_label = call.data.label, .lines = {}};
  heading.lines.push_back("statistics over " + std::to_string(curves.size()) + " of " + std::to_string(all.size()) +
                          " realization(s) (seeds " + std::to_string(field.seed) + " to " +
                          std::to_string(all.back().seed) + " in " + all.front().folder + " to " + all.back().folder +
                          "): per frequency the mean, the standard deviation (divided by n - 1), the minimum and "
                          "the maximum");
  if (!failed.empty()) heading.lines.push_back("not in the statistics (failed): " + failed);
  const EnsembleStatistics statistics = ensemble_statistics(curves);
  driver::OutputFile t(driver::incomplete_name(table));
  write_ensemble_table(t.stream(), heading, profile.ensemble_quantities, statistics);
  t.close();
  if (failed.empty()) {
    std::error_code ec;
    fs::rename(t.name(), table, ec);
    if (ec) {
      throw support::Failure(support::kStatusFile,
                             t.name() + ": cannot rename to " + table + " (" + ec.message() + ")");
    }
  }
  out << " " << (failed.empty() ? table : t.name()) << ": " << statistics.frec.size()
      << " frequency(ies), statistics over " << curves.size() << " realization(s)\n";
  return curves.size();
}

}  // namespace

int run_ensemble(const EnsembleCall& call, std::ostream& out) {
  const driver::Profile& profile = call.profile;
  const RunOptions& options = call.options;
  const driver::FolderLock lock;  // one run of the output folder at a time
  if (solver::process_count() > 1) {
    refuse("--realizations runs each realization as a process of its own on this machine: run it without mpirun");
  }

  // 1. The data file and the fields.
  const DataForRealizations data(call);
  const input::DataFile file = read_fractal_data(call, data.text(), out);
  fractal::Plan plan;  // the plan of fractal_porosity --from, for its warnings about the data file
  plan.field = fractal::field_for(options.field, file, call.data.name);
  plan.data = file;
  plan.data_path = call.data.name;
  const fractal::FieldOptions& field = plan.field;
  const int count = options.realizations;
  if (static_cast<std::uint64_t>(count - 1) > std::numeric_limits<std::uint64_t>::max() - field.seed) {
    refuse("--seed " + std::to_string(field.seed) + " with --realizations " + std::to_string(count) +
           ": the seeds of the realizations would pass 2^64 - 1");
  }
  std::vector<Realization> all(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    Realization& r = all[static_cast<std::size_t>(i)];
    r.seed = field.seed + static_cast<std::uint64_t>(i);
    r.folder = folder_name(i + 1, count);
  }
  const int in_flight = realizations_in_flight(call, file.run);
  const Launcher launcher = launcher_for(call, data, in_flight);
  // the table of an earlier ensemble goes first (as the results tables do)
  for (const std::string& name : {profile.ensemble_table, driver::incomplete_name(profile.ensemble_table)}) {
    std::error_code ec;
    fs::remove(name, ec);
    if (ec) {
      throw support::Failure(support::kStatusFile,
                             name + ": cannot remove the table of an earlier run (" + ec.message() + ")");
    }
  }
  out << " ensemble of " << count << " realization(s) of " << profile.name << ", data file " << call.data.name << ": "
      << field.nx << " x " << field.ny << " cells, mean " << fractal::shortest_text(field.mean) << ", std "
      << fractal::shortest_text(field.std_dev) << ", correlation lengths " << fractal::shortest_text(field.corr_x)
      << " m (x) and " << fractal::shortest_text(field.corr_y) << " m (y), hurst "
      << fractal::shortest_text(field.hurst) << ", bounds [" << fractal::shortest_text(field.min) << ", "
      << fractal::shortest_text(field.max) << "], seeds " << field.seed << " to " << all.back().seed << ", "
      << in_flight << " at a time\n";

  // 2.-3. The realizations, in_flight at a time, each reported as it ends.
  std::deque<int> running;
  int next = 0;
  while (next < count || !running.empty()) {
    while (next < count && static_cast<int>(running.size()) < in_flight) {
      start(all[static_cast<std::size_t>(next)], field, plan, launcher, out);
      running.push_back(next++);
    }
    Realization& r = all[static_cast<std::size_t>(wait_for_one(all, running))];
    r.end = realization_end(r.folder, profile, r.process->wait_status());
    r.normal = r.end.normal;
    r.process.reset();
    out << " " << r.folder << " (seed " << r.seed << "): " << r.end.summary << '\n';
    out.flush();
    if (!r.normal) {
      std::cerr << profile.name << ": " << r.folder << " (seed " << r.seed << ") failed: " << r.end.summary << '\n';
    }
  }

  // 4. The table, and the end.
  const std::size_t in_table = write_table(call, all, field, out);
  driver::check_written(out, "standard output");
  std::vector<const Realization*> failed;
  std::string names;
  for (const Realization& r : all) {
    if (r.normal) continue;
    failed.push_back(&r);
    names += (names.empty() ? "" : ", ") + r.folder;
  }
  if (failed.empty()) return profile.normal_stop;
  const std::string table = driver::incomplete_name(profile.ensemble_table);
  throw support::Failure(failed.front()->end.status,
                         std::to_string(failed.size()) + " of " + std::to_string(count) + " realizations failed (" +
                             names + "; the first: " + failed.front()->end.summary + ")" +
                             (in_table == 0 ? std::string("; no ensemble table")
                                            : "; " + table + " holds the statistics over the " +
                                                  std::to_string(in_table) + " that ended normally"));
}

}  // namespace ensemble
