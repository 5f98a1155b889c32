// The stiffness program: the run of the stiffness experiment, with its usage.
#include <ostream>
#include <utility>

#include "experiment/stiffness_experiment.hpp"
#include "run/program_main.hpp"
#include "run/run.hpp"
#include "support/stop.hpp"

namespace driver {

// The description and the option list come from the same profile that program_main receives below,
// so the usage shows the options the program actually accepts.
void print_stiffness_usage(std::ostream& out) {
  const Profile& p = stiffness_profile();
  out << "Usage: stiffness [DATA_FILE] [-o DIR] [--quiet] [options]\n"
      << "       stiffness [options] < DATA_FILE\n\n"
      << p.description << "\n"
      << "The data file is that of comptest, read from DATA_FILE, or from standard input\n"
      << "when it is not given or is \"-\"; a fractal sample (model 1) also reads\n"
      << "porosity.frac from the output directory (-o DIR, else the working directory).\n"
      << "The trace goes to standard output.\n\n"
      << "Options:\n";
  // The option lines sit between the fixed header and the lists of files and exit statuses.
  print_options(p, out);
  out << "\n"
      << "Files written in the output directory (existing ones are overwritten):\n"
      << "  stiffness.dat  per frequency: C11, C13, C33, C55 (Re, Im, Pa) and the three checks\n"
      << "  angles.dat     per frequency and angle 0, 5, ..., 90 degrees from the vertical:\n"
      << "                 qP and qSV phase velocity and 1000/Q\n"
      << "  zener_stiffness.dat  with --reduced: the generalized Zener model of C11, C33, C55\n"
      << "                 (fitted) and of C13 (every mechanism of the reduced model)\n"
      << "  (written as NAME.part and renamed at the normal end)\n"
      << "  matnum_p33, matnum_p33_gnu  material map\n"
      << "A sweep writes one progress line per frequency on the error stream.\n\n"
      << "Exit status:\n"
      << "  7  normal end\n"
      << "  2  unknown option, or the data file or porosity.frac missing, unreadable or refused\n"
      << "  3  a cell coefficient or a modulus is not a finite number, or a check of the\n"
      << "     result (reciprocity, energy balance, passivity) fails beyond 1e-8\n"
      << "  4  the grid is too large for this machine's memory\n"
      << "  5  a result file or the trace cannot be written, or another run holds the folder\n"
      << "  6  a process solving frequencies of a sweep failed (try --in-flight 1)\n"
      << "  8  interrupted by SIGINT or SIGTERM\n"
      << "  11  ice model with phi_layer_m >= phi_a_m in a layer\n"
      << "  222  a material number outside 1..nlayers\n"
      << "  45678, 555, 12345, 12346, 45687, 45688, 99999  checks of the cell coefficients\n"
      << "  99998  a friction form b11 b22 - b12^2 negative in some cell (named on the trace)\n"
      << "  2000-2004  a plane-wave velocity that is not a finite positive number\n"
      << "  9, 99  the sparse solver failed (ordering / factorization, singular system included)\n"
      << "See README.md, \"Which modulus?\", for what stiffness measures beside comptest.\n";
}

// program_main is handed the profile, the usage printer and a run function. It parses argv, and
// the ensemble path is moved in.
int stiffness_main(char** argv, EnsembleMain ensemble) {
  return program_main(
      {.profile = stiffness_profile(),
       .usage = print_stiffness_usage,
       .run =
           [](const RunOptions& options, const DataInput& input, std::ostream& out) {
             // A fresh StiffnessExperiment is built for each call, so no state carries over from
             // one run to the next.
             StiffnessExperiment experiment;
             return run(experiment, options, input, out);
           },
       .refuse_options = {},
       .ensemble = std::move(ensemble)},
      argv);
}

}  // namespace driver
