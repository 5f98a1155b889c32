#pragma once
// Wall-clock times of the stages of a run, written on the error stream (never
// on the trace) when the environment variable ROCKFEM_STAGE_TIMES is set:
// one line "stage <name>: <seconds> s" per lap.
#include <chrono>
#include <cstdlib>
#include <iostream>

namespace support {

class StageClock {
 public:
  StageClock() : enabled_(std::getenv("ROCKFEM_STAGE_TIMES") != nullptr), last_(now()) {}
  // Reports the time since the previous lap (or the construction) as `stage`.
  void lap(const char* stage) {
    const auto t = now();
    if (enabled_) std::cerr << "stage " << stage << ": " << std::chrono::duration<double>(t - last_).count() << " s\n";
    last_ = t;
  }
  bool enabled() const { return enabled_; }

 private:
  static std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
  bool enabled_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace support
