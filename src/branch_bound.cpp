// The branch-and-bound search: BranchBoundSolver::solve and what one solve keeps.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bounds.h"
#include "brevantis/solvers.h"
#include "constants.h"
#include "flat_problem.h"
#include "lp_relaxation.h"
#include "output.h"

namespace Brevantis {
namespace {

using Clock = std::chrono::steady_clock;
using detail::BoundChange;
using detail::BoundSide;

// A pending node holds only what branching changed on top of its parent.
// Its parent's bounds are the bound trail rewound to trail_mark: the search
// is depth-first, so the parent lies on the path to the node last processed.
struct Node {
    BoundChange change;  // the root's changes nothing
    std::size_t trail_mark = 0;
    std::int32_t depth = 0;
};

// How an objective stands against the incumbent's.
enum class Standing {
    BETTER,     // beats it by more than the tolerance: a new incumbent if integral
    NO_BETTER,  // the bound test prunes the node
    UNORDERED,  // NaN: neither pruned nor accepted
};

// The best integral point so far, and what "better" means for this problem.
class Incumbent {
public:
    Incumbent(bool minimize, std::int32_t num_variables)
        : minimize_(minimize),
          objective_(minimize ? detail::kInfinity : -detail::kInfinity),
          values_(num_variables, 0.0) {}

    double objective() const { return objective_; }
    const std::vector<double>& values() const { return values_; }

    // The bound test and the incumbent test in one. It compares in the
    // minimising direction; negation is exact, so for a maximiser BETTER is
    // objective > incumbent + tolerance and NO_BETTER its complement,
    // objective <= incumbent + tolerance, bit for bit.
    Standing standing_of(double objective) const {
        const double key = minimize_ ? objective : -objective;
        const double threshold = minimize_ ? objective_ - detail::kImprovementTolerance
                                           : -(objective_ + detail::kImprovementTolerance);
        if (key < threshold) return Standing::BETTER;
        if (key >= threshold) return Standing::NO_BETTER;
        return Standing::UNORDERED;
    }

    void replace(const LpResult& lp) {
        objective_ = lp.objective;
        values_ = lp.values;
    }

private:
    bool minimize_;
    double objective_;
    std::vector<double> values_;  // unrounded, as the relaxation gave them
};

// The search's starting bounds: the caller's, with each BINARY variable
// kept within 0..1 whatever bounds the caller left it.
detail::Bounds search_bounds(const Problem& problem) {
    detail::Bounds bounds(problem);
    for (std::int32_t i = 0; i < problem.num_variables(); ++i) {
        if (problem.variables()[i].type == VariableType::BINARY) {
            bounds.lower[i] = std::max(bounds.lower[i], 0.0);
            bounds.upper[i] = std::min(bounds.upper[i], 1.0);
        }
    }
    return bounds;
}

std::vector<std::int32_t> integer_variables(const Problem& problem) {
    std::vector<std::int32_t> integer_vars;
    for (std::int32_t i = 0; i < problem.num_variables(); ++i) {
        const VariableType type = problem.variables()[i].type;
        if (type == VariableType::INTEGER || type == VariableType::BINARY) {
            integer_vars.push_back(i);
        }
    }
    return integer_vars;
}

// The branching choice: the integer variable whose value lies furthest from
// an integer, or -1 when all are integral within the tolerance. A tie goes
// to the lowest index. std::round, unlike std::rint, does not depend on the
// caller's rounding mode.
std::int32_t most_fractional(const std::vector<std::int32_t>& integer_vars,
                             const std::vector<double>& values) {
    std::int32_t chosen = -1;
    double largest_fractionality = 0.0;
    for (const std::int32_t i : integer_vars) {
        const double fractionality = std::abs(values[i] - std::round(values[i]));
        if (fractionality > detail::kIntegralityTolerance &&
            fractionality > largest_fractionality) {
            largest_fractionality = fractionality;
            chosen = i;
        }
    }
    return chosen;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

// Depth-first branch-and-bound. Each popped node gets its relaxation; the
// node is pruned when the relaxation is infeasible or cannot beat the
// incumbent by more than the tolerance, becomes the incumbent when every
// integer variable is integral, and otherwise branches on the most
// fractional variable. The up child is pushed first so that the down child
// is explored next. Ends when the tree is exhausted or a node or time limit
// is reached.
//
// The flat model stays as built; only the bounds change from node to node,
// through the trail, which rewinds to a node's parent and applies its change.
Solution BranchBoundSolver::solve(const Problem& problem) {
    const Clock::time_point start = Clock::now();
    const detail::Trace trace(verbose_);
    const detail::Trace lp_trace(lp_solver_.verbose);
    trace.line("\n------- Branch & Bound Solver -------");
    if (trace.on()) problem.print();

    const detail::FlatProblem model(problem);
    detail::Bounds bounds = search_bounds(problem);
    detail::BoundTrail trail(bounds);
    const std::vector<std::int32_t> integer_vars = integer_variables(problem);
    Incumbent incumbent(detail::search_minimizes(model.objective_type), model.num_variables());
    std::int32_t nodes_processed = 0;
    std::int32_t nodes_pruned = 0;
    Solution::Status stopped_by = Solution::Status::UNKNOWN;

    std::vector<Node> stack{Node{}};
    LpResult lp;
    detail::RepairWorkspace workspace;
    while (!stack.empty()) {
        if (nodes_processed >= iteration_limit_) {
            stopped_by = Solution::Status::ITERATION_LIMIT;
            break;
        }
        if (seconds_since(start) >= time_limit_) {
            stopped_by = Solution::Status::TIME_LIMIT;
            break;
        }

        // Pop.
        const Node node = stack.back();
        stack.pop_back();
        trail.rewind(node.trail_mark);
        trail.apply(node.change);
        const std::int32_t number = ++nodes_processed;
        if (number % 10 == 0) {
            trace.line("Processed ", number, " nodes, best: ", incumbent.objective());
        }

        // Relax.
        lp_trace.line("------- Solving LP Relaxation -------");
        detail::solve_relaxation(model, bounds, lp_trace, lp, workspace);
        if (lp.infeasible) {
            ++nodes_pruned;
            trace.line("Node ", number, ": LP infeasible, pruned");
            continue;
        }
        trace.line("Node ", number, " at depth ", node.depth, ": LP obj = ", lp.objective);

        // Prune by the bound.
        const Standing standing = incumbent.standing_of(lp.objective);
        if (standing == Standing::NO_BETTER) {
            ++nodes_pruned;
            trace.line("Node ", number, ": Bound ", lp.objective,
                       " pruned (current best: ", incumbent.objective(), ")");
            continue;
        }

        // Branch on a fractional point.
        const std::int32_t var = most_fractional(integer_vars, lp.values);
        if (var >= 0) {
            const double x = lp.values[var];
            trace.line("Node ", number, ": Branching on x", var, " = ", x);
            const BoundChange up{var, BoundSide::LOWER, std::max(bounds.lower[var], std::ceil(x))};
            const BoundChange down{var, BoundSide::UPPER,
                                   std::min(bounds.upper[var], std::floor(x))};
            const std::int32_t depth = node.depth + 1;
            stack.push_back(Node{up, trail.mark(), depth});
            stack.push_back(Node{down, trail.mark(), depth});  // popped next
            trace.line("Node ", number, ": Created 2 children (depths ", depth, ", ", depth, ")");
            continue;
        }

        // Accept an integral point that is better.
        if (standing == Standing::BETTER) {
            incumbent.replace(lp);
            trace.line("Node ", number,
                       ": New integer solution found! Objective: ", incumbent.objective(), " [",
                       detail::ValueList{incumbent.values()}, "]");
        }
    }

    Solution result(problem.num_variables());
    for (std::int32_t i = 0; i < problem.num_variables(); ++i) {
        result.set_value(i, incumbent.values()[i]);
    }
    result.objective_value = incumbent.objective();
    result.iterations = nodes_processed;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    result.solve_time = static_cast<double>(elapsed.count() / 1000000) / 1000.0;
    if (!stack.empty()) {
        result.status = stopped_by;
    } else if (std::isfinite(incumbent.objective())) {
        result.status = Solution::Status::OPTIMAL;
    } else {
        result.status = Solution::Status::INFEASIBLE;
    }

    trace.line("\n------- Branch & Bound Complete -------");
    trace.line("Nodes processed: ", nodes_processed);
    trace.line("Nodes pruned: ", nodes_pruned);
    if (trace.on()) result.print();
    return result;
}

}  // namespace Brevantis
