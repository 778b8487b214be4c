// The relaxation step on the flat form, for the search and for LpSolver.
#pragma once

#include <cstdint>
#include <vector>

#include "brevantis/solvers.h"
#include "flat_problem.h"

namespace Brevantis::detail {

// Fills `result` for the problem with its current bounds. Reuses the
// storage of result.values, so a caller that keeps one result across nodes
// allocates nothing per node.
void solve_relaxation(const FlatProblem& problem, bool verbose, LpResult& result);

// Sweeps the constraints up to twenty times, adjusting each violated one.
// Returns true when the point in `values` is accepted.
bool repair_constraints(const FlatProblem& problem, std::vector<double>& values, bool verbose);

// Shifts the variables of constraint j that have room, in proportion to
// their coefficients' magnitudes, so that its left-hand side moves toward rhs.
void adjust_for_constraint(const FlatProblem& problem, std::vector<double>& values,
                           std::int32_t j, double lhs, double rhs, ConstraintType type);

}  // namespace Brevantis::detail
