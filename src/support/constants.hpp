#pragma once
// Constants of the physics shared by every stage.
#include <numbers>

namespace support {

// 2 pi: angular frequency omega = 2 pi f (rad/s from Hz).
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

}  // namespace support
