/*
 * Builds the command-line option table the programs share and turns argv into a RunOptions.
 * option_table registers the data-file argument and each option with its help text and a setter
 * lambda that writes into the RunOptions it is given. parse_options runs that table, then checks
 * combinations a single setter cannot see, such as options that need --sweep or that exclude each
 * other. Every refusal is a Failure with the input status, and its message is followed by the full
 * usage text. arguments_without, print_options and print_usage build the table on a throwaway
 * RunOptions, only for filtering or for its help text.
 */
#include "run/options.hpp"

#include <cmath>
#include <exception>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/command_line.hpp"
#include "support/stop.hpp"

namespace driver {

namespace {

// The whole number v of an option from lo to hi, or the status-2 refusal.
int number_from(const std::string& option, const std::string& v, int lo, int hi) {
  // The width of hi caps the length of v, so a long string is refused before std::stoi could
  // overflow. For example, hi = 16 allows at most two digits, so "123" fails. Only digits pass, so
  // signs, spaces and decimals are refused.
  const std::size_t digits = std::to_string(hi).size();
  const bool ok = !v.empty() && v.size() <= digits && v.find_first_not_of("0123456789") == std::string::npos;
  // A string that is not digits becomes lo - 1, which the range check below refuses, so every bad
  // value gets the same message.
  const int n = ok ? std::stoi(v) : lo - 1;
  if (n < lo || n > hi) {
    throw support::Failure(support::kStatusInput, "option " + option + ": \"" + v + "\" is not a number from " +
                                                      std::to_string(lo) + " to " + std::to_string(hi));
  }
  return n;
}

// The real number v of an option, whole (not a number: NaN).
double real_of(const std::string& v) {
  // used counts the characters std::stod consumed.
  std::size_t used = 0;
  double x = 0.0;
  try {
    x = std::stod(v, &used);
  } catch (const std::exception&) {
    // std::stod throws when there are no digits or the value is out of range; both cases end as
    // NaN below.
    used = 0;
  }
  // Text left after the number, as in "0.01x", also gives NaN. Since NaN fails every comparison,
  // callers test with negated comparisons so that it is refused.
  return used == 0 || used != v.size() ? std::nan("") : x;
}

// The option table of the programs; `o` receives what the command line sets.
support::CommandLine option_table(const Profile& profile, RunOptions& o) {
  // The setters capture o by reference, so the table may only be parsed while o lives. Every
  // caller here builds it and uses it in the same statement or block.
  support::CommandLine cl;
  // The only positional argument, stored as given. An empty value or "-" leaves the run reading
  // standard input (RunOptions::reads_standard_input).
  cl.argument("data file", [&o](const std::string& v) { o.data_file = v; });
  cl.option({{"-o"}, "DIR",
             "write the result files in DIR (created if missing)\n"
             "and read porosity.frac there; the data file argument\n"
             "is taken relative to where the program was started",
             "",
             [&o](const std::string& v) {
               // An empty value is refused rather than taken as the working directory, because an
               // empty output_dir already stands for that default.
               if (v.empty()) throw support::Failure(support::kStatusInput, "option -o: empty directory name");
               o.output_dir = v;
             }});
  cl.option({{"--quiet"}, "",
             "write no trace on standard output (messages and\n"
             "warnings still go to the error stream; the files and\n"
             "the exit status are the same)",
             "", [&o](const std::string&) { o.quiet = true; }});
  // The help text names the profile's own results table, so each program's usage differs here.
  cl.option({{"--sweep"}, "",
             "evaluate every frequency of the data file's sweep\n"
             "(cycles 1 to nfrec, frec_min to frec_max) instead of\n"
             "the first one only; each result file gets one line\n"
             "(the field files one block) per cycle, and\n" +
                 profile.sweep_table + " one row per cycle",
             "", [&o](const std::string&) { o.sweep = true; }});
  cl.option({{"--mixed-precision"}, "",
             "factorize in single precision and refine the\n"
             "solution in double precision (faster, half the\n"
             "factor memory; see README.md)",
             "", [&o](const std::string&) { o.mixed_precision = true; }});
  cl.option({{"--in-flight"}, "N",
             "frequencies factorized at once in a sweep (default:\n"
             "2 when the memory allows it, else 1); the output\n"
             "does not depend on it (with --reduced: the full\n"
             "solves of a round, the curve within the estimate)",
             "",
             [&o](const std::string& v) {
               // From 1 to 16. An explicit 0 is refused; the default 0 in RunOptions means the
               // count is left to the memory check.
               const int n = number_from("--in-flight", v, 1, 16);
               o.in_flight = n;
             }});
  // K of --refine and --max-refine: a whole number from 1 to 1024
  const auto refinement = [](const std::string& name, int& slot) {
    return [name, &slot](const std::string& v) {
      // The same scheme as number_from, with a fixed width of four digits for 1024. A value that
      // is not digits becomes 0, which the range check refuses; "0016" is accepted as 16.
      const bool digits = !v.empty() && v.size() <= 4 && v.find_first_not_of("0123456789") == std::string::npos;
      const int n = digits ? std::stoi(v) : 0;
      if (n < 1 || n > 1024) {
        throw support::Failure(support::kStatusInput,
                               "option " + name + ": \"" + v + "\" is not a whole number from 1 to 1024");
      }
      slot = n;
    };
  };
  cl.option({{"--refine"}, "K",
             "divide every cell into K x K square elements of side\n"
             "h/K that carry the cell's coefficients (default 1);\n"
             "the sample, its coefficients, loads and moduli stay\n"
             "the same, the solve and the pressure files work on\n"
             "the K*nx x K*ny grid",
             "", refinement("--refine", o.refine)});
  // The help text depends on profile.converge_option; the setter below is the same in both cases.
  cl.option({{"--converge"}, "TOL",
             profile.converge_option
                 ? "for each frequency solve with K = 1, 2, 4, ... (from\n"
                   "--refine K) until the modulus and 1000/Q of the main\n"
                   "measure (stiffness: of every Cij; C13 its modulus)\n"
                   "change by less than TOL (relative) between\n"
                   "the last two levels; the last level is reported, with\n"
                   "the K reached and the change as an estimate of the\n"
                   "error in the trace (and the results table)"
                 : "not available for " + profile.name + " (status 2): compare\n"
                   "the moduli of two values of --refine K instead",
             "",
             [&o](const std::string& v) {
               const double tol = real_of(v);
               // Both bounds are open, so 0 and 1 are refused, and NaN from real_of fails both
               // tests.
               if (!(tol > 0.0) || !(tol < 1.0)) {
                 throw support::Failure(support::kStatusInput, "option --converge: \"" + v +
                                                                   "\" is not a tolerance between 0 and 1 (e.g. 0.01)");
               }
               o.converge = tol;
             }});
  cl.option({{"--max-refine"}, "K", "the largest K --converge may use (default 16)", "",
             refinement("--max-refine", o.max_refine)});
  cl.option({{"--graded"}, "",
             "a mesh graded toward the boundary layers of the slow\n"
             "waves at the run's highest frequency: along every cell\n"
             "line where the coefficients change and along the\n"
             "sample's edges the elements start at delta/3 (delta:\n"
             "the waves' decay length) and grow by at most 1.5 up to\n"
             "the cell side (a layered sample: rows only); with\n"
             "--converge the levels tighten the grading (delta/6 and\n"
             "1.25, delta/12 and 1.125, ...) instead of K, at least\n"
             "three, the estimate the larger of twice the last change\n"
             "and half the one before",
             "", [&o](const std::string&) { o.graded = true; }});
  cl.option({{"--max-level"}, "N", "the finest grading level --converge --graded may\nuse (default 6; level 0: delta/3 and 1.5)", "",
             [&o](const std::string& v) {
               // From 0 to 12.
               o.max_level = number_from("--max-level", v, 0, 12);
               // Records that the option was given, since the default 6 cannot tell; parse_options
               // refuses it unless --graded and --converge are both set.
               o.max_level_given = true;
             }});
  cl.option({{"--layer-stack"}, "",
             "the cells of each layer take that layer's own record\n"
             "(all of its values; any number of layer records):\n"
             "nl(1) rows of layer 1, nl(2) of layer 2, ... from the\n"
             "bottom, repeated, the rows above the last whole period\n"
             "continuing the pattern; the material map holds the\n"
             "layer numbers, and a check of the coefficients that\n"
             "any cell fails stops the run",
             "", [&o](const std::string&) { o.layer_stack = true; }});
  cl.option({{"--cell-properties"}, "FILE",
             "values of the layer record per cell: a table whose\n"
             "header names its columns, j, k and any value names\n"
             "(e.g. \"# j k phi_layer_m capa_1_0\"), a row per cell\n"
             "given; the other cells keep their layer's values;\n"
             "every cell's coefficients are checked",
             "",
             [&o](const std::string& v) {
               // An empty file name is refused, since an empty cell_properties means no table.
               if (v.empty()) throw support::Failure(support::kStatusInput, "option --cell-properties: empty file name");
               o.cell_properties = v;
             }});
  cl.option({{"--reduced"}, "",
             "with --sweep: the frequencies from a reduced model of a\n"
             "few full solves (added where the model's estimate of\n"
             "its error is largest, until it is below --reduced-tol\n"
             "over the whole band), checked by one more full solve;\n"
             "the estimate of each frequency in the last column of\n"
             "the results table",
             "", [&o](const std::string&) { o.reduced = true; }});
  cl.option({{"--reduced-tol"}, "TOL",
             "the relative residual the reduced model must reach at\n"
             "every frequency of the band (default 1e-6)",
             "",
             [&o](const std::string& v) {
               const double tol = real_of(v);
               // The lower bound 1e-12 is closed and the upper bound 1 is open; NaN fails the
               // first test.
               if (!(tol >= 1e-12) || !(tol < 1.0)) {
                 throw support::Failure(support::kStatusInput, "option --reduced-tol: \"" + v +
                                                                   "\" is not a tolerance from 1e-12 to 1 (e.g. 1e-6)");
               }
               o.reduced_tol = tol;
             }});
  cl.option({{"--mechanisms"}, "N",
             "with --reduced: the standard linear solids of the\n"
             "Zener model written (1 to 30, default 5)",
             "",
             [&o](const std::string& v) {
               const int n = number_from("--mechanisms", v, 1, 30);
               o.mechanisms = n;
               // Marks the option as given, because the default 5 cannot show it; parse_options
               // refuses it without --reduced.
               o.mechanisms_given = true;
             }});
  cl.option({{"--points"}, "N",
             "with --sweep: N log-spaced frequencies from frec_min to\n"
             "frec_max (2 to 100000) instead of the data file's nfrec",
             "",
             [&o](const std::string& v) {
               // The width of 100000 allows up to six digits.
               const int n = number_from("--points", v, 2, 100000);
               o.points = n;
             }});
  cl.option({{"--resume"}, "",
             "with --sweep: take up the sweep that ended early in\n"
             "the output folder (interrupted, failed or stopped),\n"
             "run with the same data file and options (checked;\n"
             "--quiet, -o and --in-flight may differ): its finished\n"
             "frequencies are kept, the others computed; the files\n"
             "and trace are those of a sweep never interrupted",
             "", [&o](const std::string&) { o.resume = true; }});
  cl.option({{"--realizations"}, "N",
             "an ensemble of N random samples of the fractal model\n"
             "(model 1): N fields of fractal_porosity's generator,\n"
             "the mean phi_layer_m of layer 1, the options below,\n"
             "seeds S, S+1, ... from --seed S; each realization is a\n"
             "run of its own (with the other options) in\n"
             "realization_001, ... of the output folder, two at a\n"
             "time; per frequency the mean, standard deviation,\n"
             "minimum and maximum over them go to " + profile.ensemble_table,
             "",
             [&o](const std::string& v) { o.realizations = number_from("--realizations", v, 1, 9999); }});
  // The field generator's options are registered on this same table and write into o.field.
  // parse_options refuses any of them without --realizations.
  fractal::add_field_options(cl, o.field, "with --realizations");
  // Two names for one option.
  cl.option({{"-h", "--help"}, "", "print this help and exit", "", [&o](const std::string&) { o.help = true; }});
  return cl;
}

}  // namespace

std::vector<std::string> arguments_without(const Profile& profile, const std::vector<std::string>& args,
                                           const std::vector<std::string>& names) {
  // A throwaway target for the setters; only the table's option names and their values matter when
  // filtering args.
  RunOptions unused;
  return option_table(profile, unused).without(args, names);
}

void print_options(const Profile& profile, std::ostream& out) {
  RunOptions unused;
  out << option_table(profile, unused).usage();
}

void print_usage(const Profile& profile, std::ostream& out) {
  RunOptions unused;
  // Passed to the option_table call inside the stream expression below, which only needs the
  // table's help text.
  out << "Usage: " << profile.name << " [DATA_FILE] [-o DIR] [--quiet] [options]\n"
      << "       " << profile.name << " [options] < DATA_FILE\n\n"
      << profile.description << "\n"
      << "The data file is read from DATA_FILE, or from standard input when it is\n"
      << "not given or is \"-\"; a fractal sample (model 1) also reads porosity.frac\n"
      << "from the output directory (-o DIR, else the working directory). The trace\n"
      << "goes to standard output.\n\n"
      << "Options:\n"
      << option_table(profile, unused).usage() << "\n"
      << "Files written in the output directory (existing ones are overwritten):\n"
      << "  " << profile.velocity_file << ", " << profile.inverse_q_file << "  velocity and 1000/Q\n"
      << "  " << profile.pressure_file << ", " << profile.gradient_file << "  |p| and |grad p| per cell\n"
      << "  " << profile.element_grid_file << "  with --graded: per cycle a line '# cycle I ...', then the\n"
      << "      node coordinates 'x x_0 ... x_nx' and 'y y_0 ... y_ny' (m) of the elements\n"
      << "      the two field files index\n";
  // The per-frequency fort files are listed only for profiles that write them.
  if (profile.sweep_files) out << "  fort.16, fort.17, fort.54, fort.18  velocity, 1000/Q, Q, modulus per frequency\n";
  out << "  matnum_p33, matnum_p33_gnu  material map\n"
      << "  " << profile.sweep_table << "  results table: a comment line naming the data file, the\n"
      << "      column names, then one row per frequency (one without --sweep), full precision;\n"
      << "      written as " << profile.sweep_table << ".part and renamed at the normal end of the run\n"
      << (profile.modulus_trace != ModulusTrace::Shear && !profile.element.inertia
              ? "  zener_p33.dat  with --reduced: the generalized Zener model of p33 (deltavol1)\n"
              : "")
      << "  .rockfem.lock  lock of the folder: one run at a time\n"
      << "  .rockfem.resume, .rockfem.resume.trace  journal of a sweep for --resume (removed\n"
      << "      at its normal end)\n\n"
      << "Exit status:\n"
      << "  " << profile.normal_stop << "  normal end\n"
      << "  2  unknown or repeated option, or the data file or porosity.frac missing,\n"
      << "     unreadable or refused\n"
      << "  3  a cell coefficient, the effective modulus or a pressure is not a finite number\n"
      << "  4  not enough memory: the grid is too large for the memory the run may use (free\n"
      << "     memory, ulimit -v, the control group's limit), or the solver's allocation failed\n"
      << "  5  a result file, the output directory or the trace cannot be written, or another\n"
      << "     run uses the folder\n"
      << "  6  a process factorizing frequencies of the sweep failed or ended\n"
      << "  8  interrupted by SIGINT or SIGTERM\n"
      << "  11  ice model with phi_layer_m >= phi_a_m in a layer\n"
      << "  222  a material number outside 1..nlayers\n"
      << "  45678, 555, 12345, 12346, 45687, 45688, 99999, 99998  checks of the cell coefficients\n"
      << "  2000-2004  a plane-wave velocity that is not a finite positive number\n"
      << "  9, 99  the sparse solver failed (ordering / factorization, singular system included)\n"
      << "The operating system keeps the low 8 bits of a status (45678 is seen as 110).\n"
      << "See README.md for the data file, the result files and the statuses.\n";
}

RunOptions parse_options(const Profile& profile, char** argv) {
  RunOptions o;
  try {
    // The table refuses unknown, repeated and badly valued options by throwing. The handler keeps
    // that status and appends the usage.
    option_table(profile, o).parse(support::arguments_of(argv));
  } catch (const support::Failure& failure) {
    std::ostringstream usage;
    print_usage(profile, usage);
    throw support::Failure(failure.status, std::string(failure.what()) + "\n\n" + usage.str());
  }
  // Never returns: every call throws the input-status Failure with the usage appended, so the
  // checks below stop at the first refusal.
  auto refuse = [&](const std::string& why) {
    std::ostringstream usage;
    print_usage(profile, usage);
    throw support::Failure(support::kStatusInput, why + "\n\n" + usage.str());
  };
  if (o.reduced && !o.sweep) refuse("option --reduced needs --sweep (a model of the sweep's band)");
  if (o.points > 0 && !o.sweep) refuse("option --points needs --sweep");
  if (o.reduced && o.converge > 0.0) refuse("options --reduced and --converge cannot be given together");
  // "Given" is judged by comparing with the exact default 1e-6, so an explicit --reduced-tol 1e-6
  // without --reduced is not refused.
  if (o.reduced_tol != 1e-6 && !o.reduced) refuse("option --reduced-tol needs --reduced");
  if (o.mechanisms_given && !o.reduced) refuse("option --mechanisms needs --reduced");
  if (o.graded && o.refine != 1) refuse("options --graded and --refine cannot be given together");
  // The finest grading level is used only by a graded ladder under --converge.
  if (o.max_level_given && !(o.graded && o.converge > 0.0)) refuse("option --max-level needs --graded and --converge");
  if (o.resume && !o.sweep) refuse("option --resume needs --sweep (it takes up a sweep that ended early)");
  if (o.resume && o.reduced) {
    refuse("option --resume is not available with --reduced: a reduced sweep builds its model whole before it "
           "writes its first frequency, so an interrupted one has nothing to keep; run it again");
  }
  if (o.resume && o.realizations > 0) refuse("options --resume and --realizations cannot be given together");
  // Without an ensemble, any field option that has a value was given on the command line, and it
  // is refused.
  if (o.realizations == 0) {
    const fractal::Request& f = o.field;
    const std::pair<const char*, bool> field_options[] = {
        {"--std", f.std_dev.has_value()}, {"--corr", f.corr.has_value()},   {"--corr-x", f.corr_x.has_value()},
        {"--corr-y", f.corr_y.has_value()}, {"--hurst", f.hurst.has_value()}, {"--seed", f.seed.has_value()},
        {"--min", f.min.has_value()},       {"--max", f.max.has_value()}};
    for (const auto& [name, given] : field_options) {
      if (given) {
        refuse(std::string("option ") + name +
               " needs --realizations (it sets the fields of an ensemble; fractal_porosity writes one field)");
      }
    }
  }
  // With --converge, the ladder starts at --refine K and climbs toward --max-refine, so the start
  // may not exceed the cap. For example, --converge 0.01 --refine 32 against the default 16 is
  // refused.
  if (o.converge > 0.0 && o.refine > o.max_refine) {
    std::ostringstream usage;
    print_usage(profile, usage);
    throw support::Failure(support::kStatusInput, "option --refine " + std::to_string(o.refine) +
                                                      " is above --max-refine " + std::to_string(o.max_refine) +
                                                      "\n\n" + usage.str());
  }
  return o;
}

}  // namespace driver
