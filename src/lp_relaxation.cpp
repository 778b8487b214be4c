#include "lp_relaxation.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "constants.h"

namespace Brevantis {
namespace detail {
namespace {

// What the repair knows of a row between its sums (RepairWorkspace::row_state).
constexpr char kMoved = 1;     // a variable of the row moved since its last sum
constexpr char kViolated = 2;  // the row was violated at its last sum

double row_activity(const FlatProblem& problem, std::int32_t j, const double* values) {
    double lhs = 0.0;
    for (std::size_t e = problem.row_start[j]; e < problem.row_start[j + 1]; ++e) {
        lhs += problem.coefficient[e] * values[problem.column[e]];
    }
    return lhs;
}

// True when the row is violated beyond the tolerance; `amount` is then by how much.
// A left-hand side that is not finite (an infinite coefficient times 0, a sum
// that overflowed) tells nothing about the true one, and a NaN right-hand
// side names no bound, so such a row never holds: NaN would otherwise pass
// every comparison and an overflowed sum may hide a violation of the exact one.
bool is_violated(ConstraintType type, double lhs, double rhs, double& amount) {
    const bool unknown = !std::isfinite(lhs) || std::isnan(rhs);
    switch (type) {
        case ConstraintType::LESS_EQUAL:
            amount = lhs - rhs;
            return unknown || lhs > rhs + kFeasibilityTolerance;
        case ConstraintType::GREATER_EQUAL:
            amount = rhs - lhs;
            return unknown || lhs < rhs - kFeasibilityTolerance;
        case ConstraintType::EQUAL:
            amount = std::abs(lhs - rhs);
            return unknown || amount > kFeasibilityTolerance;
    }
    return false;
}

// The bound that favours the objective when only the bounds count. An
// infinite bound is replaced by a finite stand-in kept within the other bound.
double initial_value(bool maximize, double lower, double upper, double coeff) {
    const bool take_upper = maximize ? coeff > 0.0 : !(coeff > 0.0);
    const double bound = take_upper ? upper : lower;
    if (bound == kInfinity) {
        return kStandInForPlusInfinity < lower ? lower : kStandInForPlusInfinity;
    }
    if (bound == -kInfinity) {
        return kStandInForMinusInfinity > upper ? upper : kStandInForMinusInfinity;
    }
    return bound;
}

// Shifts the variables of row j that have room so that its left-hand side
// moves toward the right-hand side; defined below the repair that calls it.
void adjust_for_constraint(const FlatProblem& problem, const Bounds& bounds,
                           std::vector<double>& values, std::int32_t j, double lhs,
                           std::vector<std::size_t>& moved);

}  // namespace

void solve_relaxation(const FlatProblem& problem, const Bounds& bounds, Trace trace,
                      LpResult& result, RepairWorkspace& workspace) {
    result.completed = true;
    result.unbounded = false;
    result.infeasible = false;
    result.objective = 0.0;
    result.status_code = 1;
    const std::int32_t n = problem.num_variables();
    const std::vector<double>& lower = bounds.lower;
    const std::vector<double>& upper = bounds.upper;
    std::vector<double>& values = result.values;
    values.assign(n, 0.0);

    if (trace.on()) {
        trace.line("Variables and bounds:");
        for (std::int32_t i = 0; i < n; ++i) {
            trace.line("  x", i, ": [", lower[i], ", ", upper[i],
                       "], coeff=", problem.objective[i]);
        }
    }

    for (std::int32_t i = 0; i < n; ++i) {
        if (lower[i] > upper[i] + kZeroTolerance) {
            trace.line("Variable x", i, " has infeasible bounds: [", lower[i], ", ", upper[i], "]");
            result.infeasible = true;
            return;
        }
    }

    const bool maximize = relaxation_maximizes(problem.objective_type);
    for (std::int32_t i = 0; i < n; ++i) {
        if (std::abs(lower[i] - upper[i]) < kZeroTolerance) {
            values[i] = lower[i];
            trace.line("  x", i, " is fixed to ", values[i]);
        } else {
            values[i] = initial_value(maximize, lower[i], upper[i], problem.objective[i]);
        }
    }
    trace.line("Initial solution: [", ValueList{values, 2}, "]");

    if (!repair_constraints(problem, bounds, values, trace, workspace)) {
        result.infeasible = true;
        return;
    }

    double objective = 0.0;
    for (std::int32_t i = 0; i < n; ++i) objective += problem.objective[i] * values[i];
    result.objective = objective;
    trace.line("Final LP solution: [", ValueList{values, 3}, "]");
    trace.line("LP objective: ", objective);
}

bool repair_constraints(const FlatProblem& problem, const Bounds& bounds,
                        std::vector<double>& values, Trace trace, RepairWorkspace& workspace) {
    const std::int32_t m = problem.num_constraints();
    if (m == 0) return true;
    std::vector<double>& row_lhs = workspace.lhs;
    std::vector<char>& row_state = workspace.row_state;
    row_lhs.resize(m);
    row_state.resize(m);

    // After a pass or two most rows no longer change, while a few still
    // violated keep the passes going. So once a pass has adjusted fewer than
    // half of the rows, every later adjustment marks the rows of the
    // variables it moved, and from the pass after that a row is summed again
    // only when marked: an unmarked row would sum the same values in the same
    // order to the same left-hand side, and its last adjustment, which moved
    // nothing, would move nothing again. An unmarked row that held at its last
    // sum therefore still holds and is passed over.
    bool marking = false;        // adjustments mark the rows of what they move
    bool skip_unmarked = false;  // marks cover every move since each row's last sum
    for (int pass = 0; pass < kMaxRepairPasses; ++pass) {
        bool clean = true;
        double largest_violation = 0.0;
        std::int32_t adjusted = 0;
        for (std::int32_t j = 0; j < m; ++j) {
            const bool sum_again = !skip_unmarked || (row_state[j] & kMoved);
            if (!sum_again && !(row_state[j] & kViolated)) continue;
            double lhs = row_lhs[j];
            if (sum_again) {
                // Sees the adjustments made earlier in this same pass.
                lhs = row_activity(problem, j, values.data());
                row_lhs[j] = lhs;
                row_state[j] = 0;
            }
            const double rhs = problem.rhs[j];
            double violation = 0.0;
            if (!is_violated(problem.sense[j], lhs, rhs, violation)) continue;
            row_state[j] |= kViolated;
            clean = false;
            if (violation > largest_violation) largest_violation = violation;
            if (pass == 0) {
                trace.line("Constraint ", problem.source->constraints()[j].name, ": ", lhs, " vs ",
                           rhs, " (violation: ", violation, ")");
            }
            if (!sum_again) continue;
            adjust_for_constraint(problem, bounds, values, j, lhs, workspace.moved);
            ++adjusted;
            if (marking) {
                for (const std::size_t e : workspace.moved) {
                    const std::int32_t k = problem.column[e];
                    const std::size_t end = problem.column_start[k + 1];
                    for (std::size_t c = problem.column_start[k]; c < end; ++c) {
                        row_state[problem.column_row[c]] |= kMoved;
                    }
                }
            }
        }
        if (clean) {
            if (pass > 0) trace.line("Constraints satisfied after ", pass, " adjustments");
            return true;
        }
        if (pass > kPassesBeforeGivingUp && largest_violation > kPersistentViolation) {
            trace.line("Large violation persists: ", largest_violation);
            return false;
        }
        skip_unmarked = marking;
        marking = marking || 2 * adjusted < m;
    }

    // No pass found every row holding: accept the point only if the last
    // pass's adjustments left it violating nothing, so that a point reported
    // feasible always is.
    for (std::int32_t j = 0; j < m; ++j) {
        double violation = 0.0;
        if (is_violated(problem.sense[j], row_activity(problem, j, values.data()), problem.rhs[j],
                        violation)) {
            return false;
        }
    }
    return true;
}

namespace {

// Shares the row's gap among the variables that have room to move toward
// closing it, in proportion to their coefficients' magnitudes, each clamped
// to its bounds. Leaves the entries of the variables it moved in `moved`.
void adjust_for_constraint(const FlatProblem& problem, const Bounds& bounds,
                           std::vector<double>& values, std::int32_t j, double lhs,
                           std::vector<std::size_t>& moved) {
    moved.clear();
    const double rhs = problem.rhs[j];
    double delta = 0.0;
    switch (problem.sense[j]) {
        case ConstraintType::LESS_EQUAL: delta = lhs > rhs ? rhs - lhs : 0.0; break;
        case ConstraintType::GREATER_EQUAL: delta = lhs < rhs ? rhs - lhs : 0.0; break;
        case ConstraintType::EQUAL: delta = rhs - lhs; break;
    }
    if (std::abs(delta) < kZeroTolerance) return;

    // A variable is a candidate when its coefficient is not negligible and it
    // has room to move in the direction that closes delta. Keys in a row are
    // unique, so moving one candidate never changes whether another is one.
    const std::vector<double>& lower = bounds.lower;
    const std::vector<double>& upper = bounds.upper;
    double weight_sum = 0.0;
    const std::size_t end = problem.row_start[j + 1];
    for (std::size_t e = problem.row_start[j]; e < end; ++e) {
        const double a = problem.coefficient[e];
        if (!(std::abs(a) > kZeroTolerance)) continue;
        const std::int32_t k = problem.column[e];
        const bool has_room = a * delta > 0.0 ? values[k] < upper[k] - kZeroTolerance
                                              : values[k] > lower[k] + kZeroTolerance;
        if (!has_room) continue;
        moved.push_back(e);
        weight_sum += std::abs(a);
    }
    if (moved.empty() || weight_sum < kZeroTolerance) {
        moved.clear();
        return;
    }

    for (const std::size_t e : moved) {
        const double a = problem.coefficient[e];
        const std::int32_t k = problem.column[e];
        double value = values[k] + ((std::abs(a) / weight_sum) * delta) / a;
        // NaN (a NaN gap, an infinite coefficient's share of an infinite
        // weight, an infinite value shifted back by an infinite step) comes
        // only from a row that never holds; written, it would reach every
        // row of the variable and the values reported.
        if (std::isnan(value)) continue;
        if (value > upper[k]) value = upper[k];
        if (value < lower[k]) value = lower[k];  // the lower bound wins
        values[k] = value;
    }
}

}  // namespace
}  // namespace detail

LpResult LpSolver::solve(const Problem& problem) const {
    const detail::FlatProblem flat(problem);
    const detail::Bounds bounds(problem);
    LpResult result;
    detail::RepairWorkspace workspace;
    detail::solve_relaxation(flat, bounds, detail::Trace(verbose), result, workspace);
    return result;
}

}  // namespace Brevantis
