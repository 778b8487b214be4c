// The relaxation step on the flat form, for the search and for LpSolver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "brevantis/solvers.h"
#include "flat_problem.h"

namespace Brevantis::detail {

// Buffers the repair reuses from node to node: once they have grown to the
// problem's size, a node allocates nothing.
struct RepairWorkspace {
    std::vector<std::size_t> moved;  // entries the last adjustment moved, in row order
    std::vector<double> lhs;         // each row's left-hand side when last summed
    std::vector<char> row_state;     // whether it moved since and was violated then
};

// Fills `result` for the problem with its current bounds. Reuses the
// storage of result.values and of the workspace, so a caller that keeps both
// across nodes allocates nothing per node.
void solve_relaxation(const FlatProblem& problem, bool verbose, LpResult& result,
                      RepairWorkspace& workspace);

// Sweeps the constraints up to twenty times, adjusting each violated one.
// Returns true when the point in `values` is accepted.
bool repair_constraints(const FlatProblem& problem, std::vector<double>& values, bool verbose,
                        RepairWorkspace& workspace);

// Shifts the variables of constraint j that have room, in proportion to
// their coefficients' magnitudes, so that its left-hand side moves toward rhs.
// Leaves the entries of the variables it moved in `moved`.
void adjust_for_constraint(const FlatProblem& problem, std::vector<double>& values,
                           std::int32_t j, double lhs, double rhs, ConstraintType type,
                           std::vector<std::size_t>& moved);

}  // namespace Brevantis::detail
