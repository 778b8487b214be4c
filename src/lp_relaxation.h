// The relaxation step on the flat form, for the search and for LpSolver.
#pragma once

#include <cstddef>
#include <vector>

#include "bounds.h"
#include "brevantis/solvers.h"
#include "flat_problem.h"
#include "output.h"

namespace Brevantis::detail {

// Buffers the repair reuses from node to node: once they have grown to the
// problem's size, a node allocates nothing.
struct RepairWorkspace {
    std::vector<std::size_t> moved;  // entries the last adjustment moved, in row order
    std::vector<double> lhs;         // each row's left-hand side when last summed
    std::vector<char> row_state;     // whether it moved since and was violated then
};

// Fills `result` for the problem within `bounds`. Reuses the storage of
// result.values and of the workspace, so a caller that keeps both across
// nodes allocates nothing per node.
void solve_relaxation(const FlatProblem& problem, const Bounds& bounds, Trace trace,
                      LpResult& result, RepairWorkspace& workspace);

// Sweeps the constraints up to kMaxRepairPasses times, adjusting each
// violated one. Returns true when the point in `values` is accepted.
bool repair_constraints(const FlatProblem& problem, const Bounds& bounds,
                        std::vector<double>& values, Trace trace, RepairWorkspace& workspace);

}  // namespace Brevantis::detail
