/*
 * Puts the glibc huge-page malloc tunable and a one-thread OpenBLAS setting into the environment,
 * then re-executes the program so both are read at startup. A marker variable, set first, stops
 * the second image from re-executing again.
 */
#include "driver/process_setup.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace driver {

void settle_process_environment(char** argv) {
  constexpr const char* kMarker = "ROCKFEM_ENVIRONMENT_SETTLED";
  if (std::getenv(kMarker) != nullptr) return;  // second image: already settled
  setenv(kMarker, "1", 1);

  bool changed = false;
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables == nullptr || std::string(tunables).find("glibc.malloc.hugetlb") == std::string::npos) {
    // Keeps any other tunables, joined by a colon; an unset or empty value yields the setting
    // alone.
    std::string t = tunables != nullptr && *tunables != '\0' ? std::string(tunables) + ":" : std::string();
    setenv("GLIBC_TUNABLES", (t + "glibc.malloc.hugetlb=1").c_str(), 1);
    changed = true;
  }
  if (std::getenv("OPENBLAS_NUM_THREADS") == nullptr && std::getenv("OMP_NUM_THREADS") == nullptr) {
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    changed = true;
  }
  if (changed) execv("/proc/self/exe", argv);  // returns only on failure: go on as we are
}

}  // namespace driver
