#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <limits>
#include <vector>

#include "brevantis/solvers.h"
#include "flat_problem.h"
#include "lp_relaxation.h"

namespace Brevantis {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kTolerance = 1e-6;  // integrality, bound test, incumbent test

// One bound of one variable, as branching sets it.
struct BoundChange {
    std::int32_t var = -1;  // -1 for the root, which changes nothing
    bool is_upper = false;
    double value = 0.0;
};

// A pending node holds only what branching changed on top of its parent.
// Its parent's bounds are the bound trail cut back to trail_mark: the search
// is depth-first, so the parent lies on the path to the node last processed.
struct Node {
    BoundChange change;
    std::size_t trail_mark = 0;
    std::int32_t depth = 0;
};

// Undo log of the bound changes on the path from the root to the current
// node. Memory grows with the depth, not with depth times the problem.
class BoundTrail {
public:
    explicit BoundTrail(detail::FlatProblem& problem) : problem_(problem) {}

    std::size_t size() const { return undo_.size(); }

    void apply(const BoundChange& change) {
        if (change.var < 0) return;
        double& bound = change.is_upper ? problem_.upper[change.var] : problem_.lower[change.var];
        undo_.push_back({change.var, change.is_upper, bound});
        bound = change.value;
    }

    void rewind(std::size_t mark) {
        while (undo_.size() > mark) {
            const BoundChange& old = undo_.back();
            (old.is_upper ? problem_.upper[old.var] : problem_.lower[old.var]) = old.value;
            undo_.pop_back();
        }
    }

private:
    detail::FlatProblem& problem_;
    std::vector<BoundChange> undo_;
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void write_values(std::ostream& out, const std::vector<double>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out << ", ";
        out << values[i];
    }
}

}  // namespace

// Depth-first branch-and-bound. Each popped node gets its relaxation; the
// node is pruned when the relaxation is infeasible or cannot beat the
// incumbent by more than 1e-6, becomes the incumbent when every integer
// variable is integral, and otherwise branches on the most fractional
// variable. The up child is pushed first so that the down child is explored
// next. Ends when the tree is exhausted or a node or time limit is reached.
Solution BranchBoundSolver::solve(const Problem& problem) {
    const Clock::time_point start = Clock::now();
    if (verbose_) {
        std::cout << "\n------- Branch & Bound Solver -------" << std::endl;
        problem.print();
    }

    const std::int32_t n = problem.num_variables();
    Solution result(n);

    detail::FlatProblem model(problem);
    std::vector<std::int32_t> integer_vars;
    for (std::int32_t i = 0; i < n; ++i) {
        const VariableType type = problem.variables()[i].type;
        if (type == VariableType::INTEGER || type == VariableType::BINARY) integer_vars.push_back(i);
        if (type == VariableType::BINARY) {
            // A binary variable lives in 0..1 whatever bounds the caller left.
            model.lower[i] = std::max(model.lower[i], 0.0);
            model.upper[i] = std::min(model.upper[i], 1.0);
        }
    }
    const bool minimize = model.objective_type == ObjectiveType::MINIMIZE;

    double incumbent_objective = minimize ? kInfinity : -kInfinity;
    std::vector<double> incumbent_values(n, 0.0);
    std::int32_t nodes_processed = 0;
    std::int32_t nodes_pruned = 0;
    Solution::Status stopped_by = Solution::Status::UNKNOWN;

    BoundTrail trail(model);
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
        const Node node = stack.back();
        stack.pop_back();
        trail.rewind(node.trail_mark);
        trail.apply(node.change);
        const std::int32_t number = ++nodes_processed;

        if (verbose_ && number % 10 == 0) {
            std::cout << "Processed " << number << " nodes, best: " << incumbent_objective
                      << std::endl;
        }
        if (lp_solver_.verbose) std::cout << "------- Solving LP Relaxation -------" << std::endl;
        detail::solve_relaxation(model, lp_solver_.verbose, lp, workspace);

        if (lp.infeasible) {
            ++nodes_pruned;
            if (verbose_) std::cout << "Node " << number << ": LP infeasible, pruned" << std::endl;
            continue;
        }
        if (verbose_) {
            std::cout << "Node " << number << " at depth " << node.depth
                      << ": LP obj = " << lp.objective << std::endl;
        }

        const bool cannot_improve = minimize ? lp.objective >= incumbent_objective - kTolerance
                                             : lp.objective <= incumbent_objective + kTolerance;
        if (cannot_improve) {
            ++nodes_pruned;
            if (verbose_) {
                std::cout << "Node " << number << ": Bound " << lp.objective
                          << " pruned (current best: " << incumbent_objective << ")" << std::endl;
            }
            continue;
        }

        // Most fractional variable; a tie goes to the lowest index. std::round,
        // unlike std::rint, does not depend on the caller's rounding mode.
        std::int32_t branch_var = -1;
        double largest_fractionality = 0.0;
        for (const std::int32_t i : integer_vars) {
            const double fractionality = std::abs(lp.values[i] - std::round(lp.values[i]));
            if (fractionality > kTolerance && fractionality > largest_fractionality) {
                largest_fractionality = fractionality;
                branch_var = i;
            }
        }

        if (branch_var >= 0) {
            const double x = lp.values[branch_var];
            if (verbose_) {
                std::cout << "Node " << number << ": Branching on x" << branch_var << " = " << x
                          << std::endl;
            }
            const std::int32_t child_depth = node.depth + 1;
            const std::size_t mark = trail.size();
            const BoundChange up{branch_var, false,
                                 std::max(model.lower[branch_var], std::ceil(x))};
            const BoundChange down{branch_var, true,
                                   std::min(model.upper[branch_var], std::floor(x))};
            stack.push_back(Node{up, mark, child_depth});
            stack.push_back(Node{down, mark, child_depth});
            if (verbose_) {
                std::cout << "Node " << number << ": Created 2 children (depths " << child_depth
                          << ", " << child_depth << ")" << std::endl;
            }
            continue;
        }

        const bool improves = minimize ? lp.objective < incumbent_objective - kTolerance
                                       : lp.objective > incumbent_objective + kTolerance;
        if (improves) {
            incumbent_objective = lp.objective;
            incumbent_values = lp.values;
            if (verbose_) {
                std::cout << "Node " << number
                          << ": New integer solution found! Objective: " << incumbent_objective
                          << " [";
                write_values(std::cout, incumbent_values);
                std::cout << "]" << std::endl;
            }
        }
    }

    for (std::int32_t i = 0; i < n; ++i) result.set_value(i, incumbent_values[i]);
    result.objective_value = incumbent_objective;
    result.iterations = nodes_processed;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    result.solve_time = static_cast<double>(elapsed.count() / 1000000) / 1000.0;

    if (stack.empty()) {
        result.status = std::isfinite(incumbent_objective) ? Solution::Status::OPTIMAL
                                                           : Solution::Status::INFEASIBLE;
    } else {
        result.status = stopped_by;
    }

    if (verbose_) {
        std::cout << "\n------- Branch & Bound Complete -------" << std::endl;
        std::cout << "Nodes processed: " << nodes_processed << std::endl;
        std::cout << "Nodes pruned: " << nodes_pruned << std::endl;
        result.print();
    }
    return result;
}

}  // namespace Brevantis
