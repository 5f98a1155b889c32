/*
 * Prints the help text, filling in the program's name, description and file names from the
 * Profile, and turns the command line into RunOptions. Each recognised option is checked as it is
 * read. An unknown option or a bad value goes through refuse, which throws a Failure with the
 * input status and the full help text appended, so parsing stops at the first error. The check of
 * --refine against --max-refine runs only after the whole line is read, so the two may come in
 * either order.
 */
#include "driver/options.hpp"

#include <exception>
#include <sstream>
#include <string>
#include <string_view>

#include "support/stop.hpp"

namespace driver {

void print_usage(const Profile& profile, std::ostream& out) {
  out << "Usage: " << profile.name << " [options] < DATA_FILE\n\n"
      << profile.description << "\n"
      << "The data file is read from standard input; a fractal sample (model 1) also reads\n"
      << "porosity.frac from the working directory. The trace goes to standard output.\n\n"
      << "Options:\n"
      << "  --sweep            evaluate every frequency of the data file's sweep (cycles 1 to\n"
      << "                     nfrec, frec_min to frec_max) instead of the first one only; each\n"
      << "                     result file gets one line (the field files one block) per cycle,\n"
      << "                     and " << profile.sweep_table << " the whole curve\n"
      << "  --mixed-precision  factorize in single precision and refine the solution in double\n"
      << "                     precision (faster, half the factor memory; see README.md)\n"
      << "  --in-flight N      frequencies factorized at once in a sweep (default: 2 when the\n"
      << "                     memory allows it, else 1); the output does not depend on it\n"
      << "  --refine K         divide every cell into K x K square elements of side h/K that\n"
      << "                     carry the cell's coefficients (default 1); the sample, its\n"
      << "                     coefficients, loads and moduli stay the same, the solve and the\n"
      << "                     pressure files work on the K*nx x K*ny grid\n"
      << "  --converge TOL     for each frequency solve with K = 1, 2, 4, ... (from --refine K)\n"
      << "                     until the modulus and 1000/Q of the main measure change by less\n"
      << "                     than TOL (relative) between the last two levels; the last level\n"
      << "                     is reported, with the K reached and the change as an estimate of\n"
      << "                     the error in the trace (and the sweep table)\n"
      << "  --max-refine K     the largest K --converge may use (default 16)\n"
      << "  --help             print this help and exit\n\n"
      << "Files written in the working directory (existing ones are overwritten):\n"
      << "  " << profile.velocity_file << ", " << profile.inverse_q_file << "  velocity and 1000/Q\n"
      << "  " << profile.pressure_file << ", " << profile.gradient_file << "  |p| and |grad p| per cell\n";
  // The four per-frequency files are listed only for profiles that set sweep_files.
  if (profile.sweep_files) out << "  fort.16, fort.17, fort.54, fort.18  velocity, 1000/Q, Q, modulus per frequency\n";
  out << "  matnum_p33, matnum_p33_gnu  material map\n"
      << "  " << profile.sweep_table << "  (with --sweep) one row per frequency, header line first; written as\n"
      << "  " << profile.sweep_table << ".part and renamed at the normal end of the run\n"
      << "  .rockfem.lock  lock of the folder: one run at a time\n\n"
      << "Exit status:\n"
      << "  " << profile.normal_stop << "  normal end\n"
      << "  2  unknown option, or the data file or porosity.frac missing, unreadable or refused\n"
      << "  3  a cell coefficient, the effective modulus or a pressure is not a finite number\n"
      << "  4  not enough memory: the grid is too large for the memory the run may use (free\n"
      << "     memory, ulimit -v, the control group's limit), or the solver's allocation failed\n"
      << "  5  a result file or the trace cannot be written, or another run uses this folder\n"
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

// Every option assigns its field afresh, so a repeated option keeps its last value.
RunOptions parse_options(const Profile& profile, char** argv) {
  RunOptions o;
  // refuse always throws, so code after a call to it is never reached.
  auto refuse = [&](const std::string& what) {
    std::ostringstream usage;
    print_usage(profile, usage);
    throw support::Failure(support::kStatusInput, what + "\n\n" + usage.str());
  };
  // "--name VALUE" or "--name=VALUE"
  auto option_is = [](std::string_view arg, std::string_view name) {
    // The name must be the whole argument or be followed directly by '='. So "--refine=4" matches
    // "--refine" while "--refines" does not, and "--max-refine" never matches "--refine" because
    // it does not start with it.
    return arg == name || (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=');
  };
  // a is taken by reference. For "--refine 4" it is moved onto "4", so the outer loop skips the
  // value. For "--refine=4" it stays, and the text after '=' is returned; that text may be empty,
  // which the caller's digit check then refuses.
  auto option_value = [&](char**& a, const std::string& name) {
    const std::string_view arg(*a);
    if (arg == name) {
      if (*(a + 1) == nullptr) refuse("option " + name + " needs a value");
      return std::string(*++a);
    }
    return std::string(arg.substr(name.size() + 1));
  };
  for (char** a = argv + 1; *a != nullptr; ++a) {
    const std::string_view arg(*a);
    if (arg == "--sweep") {
      o.sweep = true;
    } else if (arg == "--mixed-precision") {
      o.mixed_precision = true;
    } else if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--in-flight" || arg.starts_with("--in-flight=")) {
      std::string value;
      if (arg == "--in-flight") {
        if (*(a + 1) == nullptr) refuse("option --in-flight needs a value");
        value = *++a;
      } else {
        // 12 is the length of "--in-flight=", so "--in-flight=3" yields "3".
        value = std::string(arg.substr(12));
      }
      // At most two characters, all digits, so stoi can neither throw nor overflow; a sign, a
      // blank or an empty value gives 0 and is refused. E.g. "03" becomes 3, while "17" passes the
      // digit test but fails the range.
      const bool digits = !value.empty() && value.size() <= 2 && value.find_first_not_of("0123456789") == std::string::npos;
      const int n = digits ? std::stoi(value) : 0;
      if (n < 1 || n > 16) refuse("option --in-flight: \"" + value + "\" is not a number from 1 to 16");
      o.in_flight = n;
    } else if (option_is(arg, "--refine") || option_is(arg, "--max-refine")) {
      // option_is has matched one of the two names, and "--refine" does not start with
      // "--max-refine", so the prefix alone tells them apart.
      const bool max = arg.starts_with("--max-refine");
      const std::string name = max ? "--max-refine" : "--refine";
      const std::string value = option_value(a, name);
      // Four digits cap the text at 9999 before stoi, and the range test then keeps 1 to 1024.
      const bool digits = !value.empty() && value.size() <= 4 && value.find_first_not_of("0123456789") == std::string::npos;
      const int n = digits ? std::stoi(value) : 0;
      if (n < 1 || n > 1024) refuse("option " + name + ": \"" + value + "\" is not a whole number from 1 to 1024");
      (max ? o.max_refine : o.refine) = n;
    } else if (option_is(arg, "--converge")) {
      const std::string value = option_value(a, "--converge");
      double tol = 0.0;
      std::size_t used = 0;
      // stod throws on text with no number or one out of the range of double; used is set to 0 so
      // both cases are refused below.
      try {
        tol = std::stod(value, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      // used != value.size() refuses trailing text such as "0.01x". The negated comparisons also
      // refuse NaN, and "inf" fails the upper bound.
      if (used == 0 || used != value.size() || !(tol > 0.0) || !(tol < 1.0)) {
        refuse("option --converge: \"" + value + "\" is not a tolerance between 0 and 1 (e.g. 0.01)");
      }
      o.converge = tol;
    } else {
      refuse("unknown option \"" + std::string(arg) + "\"");
    }
  }
  // Checked only when --converge gave a positive tolerance.
  if (o.converge > 0.0 && o.refine > o.max_refine) {
    refuse("option --refine " + std::to_string(o.refine) + " is above --max-refine " + std::to_string(o.max_refine));
  }
  return o;
}

}  // namespace driver
