#pragma once

namespace driver {

// Processor time (user plus system, seconds, single precision) consumed since
// the previous call of the same timer (since the first reading of zero).
class Timer {
 public:
  double operator()();

 private:
  float time0_ = 0.0f;
};

}  // namespace driver
