#pragma once
// What the sample model leaves unused of a data file: every cell takes layer
// 1's record (the layered model takes only the water proportion of layer 2,
// for the upper half of the rows; the fractal model takes its water
// proportions from porosity.frac), and the layered model is two halves of
// the rows whatever the stack's nl says. A user who varies those values
// hears of it instead of getting the same results.
#include <string>
#include <vector>

#include "input/data_file.hpp"

namespace input {

// One text per finding (without the program's name), none for a data file
// whose every value is used: the values of the other layers that differ
// from layer 1's and are not used (only the values the chosen model reads;
// `water_forced`: the program sets the water proportion itself), and nl
// values that do not describe the two halves of the layered model.
std::vector<std::string> unused_values(const DataFile& file, bool water_forced);

}  // namespace input
