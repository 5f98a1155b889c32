// sheartest: harmonic finite-element experiment on a 2D three-phase porous sample.
// Usage: sheartest < data_file   (writes the trace on standard output and the
// result files in the working directory; see README.md).
#include "driver/profile.hpp"
#include "driver/run.hpp"

int main(int, char** argv) { return driver::main_for(driver::sheartest_profile(), argv); }
