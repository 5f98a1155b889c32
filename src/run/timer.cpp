#include "run/timer.hpp"

#include <sys/resource.h>

#include <initializer_list>

namespace driver {

double Timer::elapsed() {
  // The run's own process and the processes that factorized frequencies of
  // a sweep for it (counted once they have ended).
  double seconds = 0.0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    getrusage(who, &usage);
    seconds += static_cast<double>(usage.ru_utime.tv_sec) + 1e-6 * static_cast<double>(usage.ru_utime.tv_usec) +
               static_cast<double>(usage.ru_stime.tv_sec) + 1e-6 * static_cast<double>(usage.ru_stime.tv_usec);
  }
  const float now = static_cast<float>(seconds);
  const float elapsed = now - time0_;
  time0_ = now;
  return static_cast<double>(elapsed);
}

}  // namespace driver
