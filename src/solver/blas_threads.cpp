#include "solver/blas_threads.hpp"

#include <dlfcn.h>

#include <cstdlib>

namespace solver {

void limit_blas_threads() {
  if (std::getenv("OPENBLAS_NUM_THREADS") != nullptr || std::getenv("OMP_NUM_THREADS") != nullptr) return;
  // OpenBLAS's own call, looked up in the process so that any BLAS may sit
  // behind the solver library (one without the call needs nothing).
  using SetThreads = void (*)(int);
  void* const symbol = dlsym(RTLD_DEFAULT, "openblas_set_num_threads");
  if (symbol != nullptr) reinterpret_cast<SetThreads>(symbol)(1);
}

}  // namespace solver
