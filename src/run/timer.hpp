#pragma once

namespace driver {

// Processor time (user plus system, seconds, single precision) of the run,
// its factorizing processes included once they have ended.
class Timer {
 public:
  // Takes the reading the next elapsed() counts from.
  void start() { elapsed(); }
  // The processor time since the previous reading (since zero before the
  // first one), taken in single precision and widened.
  double elapsed();

 private:
  float time0_ = 0.0f;
};

}  // namespace driver
