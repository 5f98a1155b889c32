// The main every program shares: the command line, the data file and the
// output folder put in place, the run, and its end reported.
#include "run/program_main.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <utility>

#include "experiment/modulus_experiment.hpp"
#include "input/data_source.hpp"
#include "run/run.hpp"
#include "support/command_line.hpp"
#include "support/interruption.hpp"
#include "support/stop.hpp"

namespace driver {
namespace {

// SIGINT and SIGTERM are taken from before the libraries of the process are
// initialized (the loader runs these functions first, with argc, argv and the
// environment): a run interrupted while it starts ends with the interrupted
// status and its message too. The ranks of an MPI run other than the first
// keep the signals' default actions (mpirun reports for them).
void catch_interruptions_at_start(int, char** argv, char** envp) {
  for (char** e = envp; e != nullptr && *e != nullptr; ++e) {
    for (const char* rank : {"OMPI_COMM_WORLD_RANK=", "PMI_RANK="}) {
      const std::size_t n = std::strlen(rank);
      if (std::strncmp(*e, rank, n) == 0 && std::strcmp(*e + n, "0") != 0) return;
    }
  }
  support::catch_interruptions_early(argv != nullptr ? argv[0] : nullptr);
}
__attribute__((section(".preinit_array"), used)) void (*kCatchAtStart)(int, char**, char**) =
    catch_interruptions_at_start;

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

}  // namespace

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
    std::error_code ec;
    folder_ = std::filesystem::absolute(options.data_file, ec).parent_path().string();
  }
  if (!options.output_dir.empty()) enter_output_dir(options.output_dir);
}

DataInput RunInput::data() {
  return DataInput{from_file_ ? static_cast<std::istream&>(file_) : std::cin, name_, label_, folder_};
}

int program_main(const Program& program, char** argv) {
  std::ios::sync_with_stdio(false);
  // The trace goes through a buffer that remembers why a write failed.
  FileBuffer trace_buffer;
  trace_buffer.attach(1);
  std::ostream trace(&trace_buffer);
  const std::string& name = program.profile.name;
  support::catch_interruptions(name);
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
    // a file named on the command line is taken from where the program started
    if (!options.cell_properties.empty()) {
      std::error_code ec;
      const std::filesystem::path absolute = std::filesystem::absolute(options.cell_properties, ec);
      if (!ec) options.cell_properties = absolute.string();
    }
    if (options.realizations > 0 && !program.ensemble) {
      throw support::Failure(support::kStatusInput, "option --realizations is not available for " + name);
    }
    std::error_code ec;
    const std::string start_folder = std::filesystem::current_path(ec).string();  // before -o DIR is entered
    RunInput input(options, trace_buffer);  // --quiet, the data file argument, -o DIR
    if (options.realizations > 0) {
      status = program.ensemble({.profile = program.profile,
                                 .options = options,
                                 .data = input.data(),
                                 .program = argv[0] != nullptr ? argv[0] : name,
                                 .arguments = support::arguments_of(argv),
                                 .start_folder = start_folder},
                                trace);
    } else {
      status = program.run(options, input.data(), trace);
    }
    support::run_ending();
    report_end(trace, [&] { std::cerr << "STOP " << status << '\n'; }, status);
  } catch (const support::Stop& stop) {
    support::run_ending();
    status = stop.code;
    report_end(trace, [&] { std::cerr << "STOP " << stop.code << '\n'; }, status);
  } catch (const support::Failure& failure) {
    support::run_ending();
    status = failure.status;
    report_end(trace, [&] { std::cerr << name << ": " << failure.what() << '\n'; }, status);
  } catch (const std::bad_alloc&) {
    support::run_ending();
    status = support::kStatusNoMemory;
    report_end(trace, [&] { std::cerr << name << ": not enough memory for this grid\n"; }, status);
  }
  support::run_ended(status);
  std::cerr.flush();
  return status;
}

int main_for(const Profile& profile, char** argv, EnsembleMain ensemble) {
  return program_main({.profile = profile,
                       .usage = [&](std::ostream& out) { print_usage(profile, out); },
                       .run =
                           [&](const RunOptions& options, const DataInput& input, std::ostream& out) {
                             ModulusExperiment experiment(profile);
                             return run(experiment, options, input, out);
                           },
                       .refuse_options = {},
                       .ensemble = std::move(ensemble)},
                      argv);
}

}  // namespace driver
