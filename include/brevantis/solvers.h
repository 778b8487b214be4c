// The solver interface, the branch-and-bound solver and its LP relaxation step.
#pragma once

#include <cstdint>
#include <vector>

#include "brevantis/problem.h"
#include "brevantis/solution.h"

namespace Brevantis {

// What the relaxation step found for one problem. Callers may rely on
// `infeasible` and, when it is false, on `values` and `objective`.
struct LpResult {
    bool completed = true;       // always true
    bool unbounded = false;      // never set: the step does not detect unboundedness
    bool infeasible = false;     // inconsistent bounds, or the repair failed
    std::vector<double> values;  // one per variable, in index order
    double objective = 0.0;      // meaningful only when not infeasible
    std::int32_t status_code = 1;
};

// The relaxation step: every variable is treated as continuous, placed at the
// bound that favours the objective, and violated constraints are repaired by
// proportional shifts. It finds a point that satisfies the constraints within
// 1e-6, not necessarily the relaxation's optimum. A constraint whose
// left-hand side is not finite at the point (inf * 0, an overflowed sum) or
// whose right-hand side is NaN never counts as satisfied.
class LpSolver {
public:
    bool verbose = false;  // writes the relaxation's trace to standard output

    LpResult solve(const Problem& problem) const;
};

// What every solver offers: a solve and three settings that last until
// changed and apply to every later solve.
class SolverInterface {
public:
    virtual ~SolverInterface() = default;
    virtual Solution solve(const Problem& problem) = 0;
    virtual void set_time_limit(double seconds) = 0;
    virtual void set_iteration_limit(std::int32_t limit) = 0;
    virtual void set_verbose(bool verbose) = 0;
};

// Depth-first branch-and-bound over the INTEGER and BINARY variables, with
// the relaxation step at every node: a node is pruned when its relaxation is
// infeasible or cannot beat the best integral point by more than 1e-6, an
// integral point becomes the best one, and any other node branches on the
// most fractional variable (down child first). The relaxation is a repair
// heuristic, not an exact LP: OPTIMAL means the search completed, not that
// no better integral point exists, and INFEASIBLE that none was found.
class BranchBoundSolver : public SolverInterface {
public:
    // Node limit 100000, time limit 3600 s, traces off.
    BranchBoundSolver() = default;

    // --- Solving ---------------------------------------------------------
    // Solves `problem` and returns the result by value. Never modifies the
    // problem and keeps nothing between solves. Status: OPTIMAL or
    // INFEASIBLE when the tree was exhausted, ITERATION_LIMIT or TIME_LIMIT
    // when a limit stopped it with nodes left (the best point found so far,
    // if any, is returned). Throws only std::bad_alloc.
    Solution solve(const Problem& problem) override;

    // --- Resource constraints --------------------------------------------
    // Wall-clock seconds (steady clock) from the start of a solve; the
    // search stops before a node once they have passed (status TIME_LIMIT
    // when nodes are left). Not checked: 0 or less processes no node.
    void set_time_limit(double seconds) override { time_limit_ = seconds; }
    // The most nodes one solve processes (status ITERATION_LIMIT when nodes
    // are left); 0 or less processes none.
    void set_iteration_limit(std::int32_t limit) override { iteration_limit_ = limit; }
    // Writes the search trace (one line per event, flushed) and the problem
    // and solution reports to standard output.
    void set_verbose(bool verbose) override { verbose_ = verbose; }

    // --- Read state ------------------------------------------------------
    double time_limit() const { return time_limit_; }
    std::int32_t iteration_limit() const { return iteration_limit_; }
    bool verbose() const { return verbose_; }
    LpSolver& lp_solver() { return lp_solver_; }
    const LpSolver& lp_solver() const { return lp_solver_; }

private:
    double time_limit_ = 3600.0;
    std::int32_t iteration_limit_ = 100000;
    bool verbose_ = false;
    LpSolver lp_solver_;
};

}  // namespace Brevantis
