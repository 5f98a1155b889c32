/*
 * Sums user and system processor time from getrusage and returns, in single precision, the seconds
 * elapsed since this timer's previous call.
 */
#include "driver/timer.hpp"

#include <sys/resource.h>

namespace driver {

double Timer::operator()() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double seconds = static_cast<double>(usage.ru_utime.tv_sec) + 1e-6 * static_cast<double>(usage.ru_utime.tv_usec) +
                         static_cast<double>(usage.ru_stime.tv_sec) + 1e-6 * static_cast<double>(usage.ru_stime.tv_usec);
  const float now = static_cast<float>(seconds);
  const float elapsed = now - time0_;
  // The next call measures from this reading; the first call measures from zero.
  time0_ = now;
  return static_cast<double>(elapsed);
}

}  // namespace driver
