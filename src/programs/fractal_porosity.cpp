// fractal_porosity: writes a fractal water-proportion field (von Karman
// Gaussian random field) in the layout the programs read from porosity.frac.
// Usage: fractal_porosity --help
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "fractal/command_line.hpp"
#include "fractal/porosity_file.hpp"
#include "fractal/water_proportion.hpp"
#include "support/standard_streams.hpp"
#include "support/stop.hpp"

int main(int argc, char** argv) {
  support::open_closed_standard_streams();  // before any file can take descriptor 0, 1 or 2
  const std::string name = "fractal_porosity";
  try {
    // 1. Options, possibly completed from a data file.
    const fractal::Request request = fractal::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    if (request.help) {
      std::cout << fractal::usage();
      return 0;
    }
    const fractal::Plan plan = fractal::make_plan(request);
    // 2. The field, scaled and clipped.
    const fractal::WaterProportion field = fractal::water_proportion(plan.field);
    // 3. The file, then what the user should know about it.
    fractal::write_porosity_file(plan.output, field.phi);
    if (!plan.properties.empty())
      fractal::write_cell_properties(plan.properties, field.phi, plan.field.mean, plan.permeability);
    std::cerr << name << ": " << plan.output << ": "
              << fractal::summary_line(fractal::summarize(field), plan.field) << '\n';
    for (const std::string& w : fractal::data_file_warnings(plan, field.phi))
      std::cerr << name << ": warning: " << w << '\n';
    return 0;
  } catch (const support::Failure& failure) {
    std::cerr << name << ": " << failure.what() << '\n';
    return failure.status;
  } catch (const std::length_error&) {
    std::cerr << name << ": not enough memory for this grid\n";
    return support::kStatusNoMemory;
  } catch (const std::bad_alloc&) {
    std::cerr << name << ": not enough memory for this grid\n";
    return support::kStatusNoMemory;
  }
}
