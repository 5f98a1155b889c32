#pragma once
// Graded meshes: elements thin only where the boundary layers of the slow
// (diffusive) waves are. Those layers lie along every cell line across which
// the coefficients change and along the sample's edges (loaded, or holding
// prescribed values); inside a cell away from them the fields are flat. Along
// such a line the elements of the cells beside it start at a fraction of the
// shortest length delta over which a slow wave of those cells varies (at the
// highest frequency of the run) and grow geometrically away from it, up to
// the cell's size.
//
// Levels tighten the grading: level L starts at delta / (3 2^L) and grows by
// at most 1 + 0.5 / 2^L (level 0: delta / 3 and 1.5).
#include <vector>

#include "fem/mesh.hpp"
#include "rockphysics/coefficients.hpp"

namespace driver {

// The relative change of any of the eighteen coefficients across a cell line
// above which the line is graded. A fractal field changes a little across
// every line; a change of a few per cent leaves a boundary layer of a few per
// cent of the contrast, which the flat elements of the cells follow well
// enough at the tolerances users ask for.
extern const double kGradedContrast;

struct GradingLevel {
  double first;  // the first element along a graded line, as a fraction of delta
  double ratio;  // the largest ratio of two neighbouring elements
};
GradingLevel grading_level(int level);

// Fractions of one cell side, from one end to the other, for a cell whose
// lower end (`low`) and upper end (`high`) lines are graded with first
// elements of the given fractions of the cell side (0: that end not graded):
// geometric growth by `ratio` from each graded end, capped at the cell side,
// the whole scaled to sum to 1 (so the first elements are at most the ones
// asked for). A cell with no graded end is one element.
std::vector<double> graded_cell(double low, double high, double ratio);

// The division of the sample's cells for the run's highest angular frequency
// omega at grading level `level`. A sample whose rows are each uniform along
// x (a layered stack) is not graded across its columns.
fem::Division graded_division(const rockphysics::ElasticCoefficients& elastic,
                              const rockphysics::InertialCoefficients& inertial, double h_cell, double omega,
                              int level);

}  // namespace driver
