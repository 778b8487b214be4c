#include "lp_relaxation.h"

#include <cmath>
#include <cstddef>
#include <iomanip>
#include <iostream>
#include <limits>

namespace Brevantis {
namespace detail {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kFeasibilityTolerance = 1e-6;  // constraint satisfaction
constexpr double kZeroTolerance = 1e-9;         // bounds, coefficients, room to move
constexpr int kMaxPasses = 20;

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
// that overflowed) tells nothing about the true one, so it never holds: NaN
// would otherwise pass every comparison and an overflowed sum may hide a
// violation of the exact one.
bool is_violated(ConstraintType type, double lhs, double rhs, double& amount) {
    const bool unknown = !std::isfinite(lhs);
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
// A direction that is neither value is read as minimising here, while the
// search reads it as maximising: each follows its own test of the direction.
double initial_value(ObjectiveType objective_type, double lower, double upper, double coeff) {
    const bool take_upper =
        objective_type == ObjectiveType::MAXIMIZE ? coeff > 0.0 : !(coeff > 0.0);
    const double bound = take_upper ? upper : lower;
    if (bound == kInfinity) return 100.0 < lower ? lower : 100.0;
    if (bound == -kInfinity) return 0.0 > upper ? upper : 0.0;
    return bound;
}

// Writes "prefix[v0, v1, ...]" in fixed notation with `digits` decimals and
// puts the stream's format back afterwards.
void write_vector_line(const char* prefix, const std::vector<double>& values, int digits) {
    std::ostream& out = std::cout;
    out << prefix;
    if (!values.empty()) {
        const std::ios_base::fmtflags flags = out.flags();
        const std::streamsize precision = out.precision();
        out << std::fixed << std::setprecision(digits);
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) out << ", ";
            out << values[i];
        }
        out.flags(flags);
        out.precision(precision);
    }
    out << "]" << std::endl;
}

}  // namespace

void solve_relaxation(const FlatProblem& problem, bool verbose, LpResult& result,
                      RepairWorkspace& workspace) {
    result.completed = true;
    result.unbounded = false;
    result.infeasible = false;
    result.objective = 0.0;
    result.status_code = 1;
    const std::int32_t n = problem.num_variables();
    std::vector<double>& values = result.values;
    values.assign(n, 0.0);

    if (verbose) {
        std::cout << "Variables and bounds:" << std::endl;
        for (std::int32_t i = 0; i < n; ++i) {
            std::cout << "  x" << i << ": [" << problem.lower[i] << ", " << problem.upper[i]
                      << "], coeff=" << problem.objective[i] << std::endl;
        }
    }

    for (std::int32_t i = 0; i < n; ++i) {
        if (problem.lower[i] > problem.upper[i] + kZeroTolerance) {
            if (verbose) {
                std::cout << "Variable x" << i << " has infeasible bounds: [" << problem.lower[i]
                          << ", " << problem.upper[i] << "]" << std::endl;
            }
            result.infeasible = true;
            return;
        }
    }

    for (std::int32_t i = 0; i < n; ++i) {
        const double lower = problem.lower[i];
        const double upper = problem.upper[i];
        if (std::abs(lower - upper) < kZeroTolerance) {
            values[i] = lower;
            if (verbose) std::cout << "  x" << i << " is fixed to " << values[i] << std::endl;
        } else {
            values[i] = initial_value(problem.objective_type, lower, upper, problem.objective[i]);
        }
    }
    if (verbose) write_vector_line("Initial solution: [", values, 2);

    if (!repair_constraints(problem, values, verbose, workspace)) {
        result.infeasible = true;
        return;
    }

    double objective = 0.0;
    for (std::int32_t i = 0; i < n; ++i) objective += problem.objective[i] * values[i];
    result.objective = objective;
    if (verbose) {
        write_vector_line("Final LP solution: [", values, 3);
        std::cout << "LP objective: " << objective << std::endl;
    }
}

bool repair_constraints(const FlatProblem& problem, std::vector<double>& values, bool verbose,
                        RepairWorkspace& workspace) {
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
    for (int pass = 0; pass < kMaxPasses; ++pass) {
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
            if (verbose && pass == 0) {
                std::cout << "Constraint " << problem.source->constraints()[j].name << ": " << lhs
                          << " vs " << rhs << " (violation: " << violation << ")" << std::endl;
            }
            if (!sum_again) continue;
            adjust_for_constraint(problem, values, j, lhs, rhs, problem.sense[j], workspace.moved);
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
            if (verbose && pass > 0) {
                std::cout << "Constraints satisfied after " << pass << " adjustments" << std::endl;
            }
            return true;
        }
        if (pass > 5 && largest_violation > 1.0) {
            if (verbose) std::cout << "Large violation persists: " << largest_violation << std::endl;
            return false;
        }
        skip_unmarked = marking;
        marking = marking || 2 * adjusted < m;
    }

    // Twenty passes adjusted something: accept the point only if it now
    // violates nothing, so a point reported feasible always is.
    for (std::int32_t j = 0; j < m; ++j) {
        double violation = 0.0;
        if (is_violated(problem.sense[j], row_activity(problem, j, values.data()), problem.rhs[j],
                        violation)) {
            return false;
        }
    }
    return true;
}

void adjust_for_constraint(const FlatProblem& problem, std::vector<double>& values,
                           std::int32_t j, double lhs, double rhs, ConstraintType type,
                           std::vector<std::size_t>& moved) {
    moved.clear();
    double delta = 0.0;
    switch (type) {
        case ConstraintType::LESS_EQUAL: delta = lhs > rhs ? rhs - lhs : 0.0; break;
        case ConstraintType::GREATER_EQUAL: delta = lhs < rhs ? rhs - lhs : 0.0; break;
        case ConstraintType::EQUAL: delta = rhs - lhs; break;
    }
    if (std::abs(delta) < kZeroTolerance) return;

    // A variable is a candidate when its coefficient is not negligible and it
    // has room to move in the direction that closes delta. Keys in a row are
    // unique, so moving one candidate never changes whether another is one.
    double weight_sum = 0.0;
    const std::size_t end = problem.row_start[j + 1];
    for (std::size_t e = problem.row_start[j]; e < end; ++e) {
        const double a = problem.coefficient[e];
        if (!(std::abs(a) > kZeroTolerance)) continue;
        const std::int32_t k = problem.column[e];
        const bool has_room = a * delta > 0.0 ? values[k] < problem.upper[k] - kZeroTolerance
                                              : values[k] > problem.lower[k] + kZeroTolerance;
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
        if (value > problem.upper[k]) value = problem.upper[k];
        if (value < problem.lower[k]) value = problem.lower[k];  // the lower bound wins
        values[k] = value;
    }
}

}  // namespace detail

LpResult LpSolver::solve(const Problem& problem) const {
    const detail::FlatProblem flat(problem);
    LpResult result;
    detail::RepairWorkspace workspace;
    detail::solve_relaxation(flat, verbose, result, workspace);
    return result;
}

}  // namespace Brevantis
