#include "reference_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <iomanip>
#include <iostream>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace brevantis_reference {
namespace {

using Brevantis::Constraint;
using Brevantis::ConstraintType;
using Brevantis::LpResult;
using Brevantis::ObjectiveType;
using Brevantis::Problem;
using Brevantis::Solution;
using Brevantis::Variable;
using Brevantis::VariableType;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A row's entries in ascending variable index, the order the library sums in.
using Row = std::vector<std::pair<std::int32_t, double>>;

Row sorted_row(const Constraint& constraint) {
    const std::map<std::int32_t, double> ordered(constraint.coefficients.begin(),
                                                 constraint.coefficients.end());
    return Row(ordered.begin(), ordered.end());
}

bool names_a_variable(std::int32_t k, const std::vector<double>& values) {
    return k >= 0 && static_cast<std::size_t>(k) < values.size();
}

double left_hand_side(const Row& row, const std::vector<double>& values) {
    double lhs = 0.0;
    for (const auto& [k, a] : row) {
        if (names_a_variable(k, values)) lhs += a * values[k];
    }
    return lhs;
}

struct RowCheck {
    bool violated = false;
    double violation = 0.0;  // what the trace prints
};

// A left-hand side that is not finite, or a NaN right-hand side, never holds.
RowCheck check_row(ConstraintType type, double lhs, double rhs) {
    const bool never_holds = !std::isfinite(lhs) || std::isnan(rhs);
    if (type == ConstraintType::LESS_EQUAL) {
        return {never_holds || lhs > rhs + 1e-6, lhs - rhs};
    }
    if (type == ConstraintType::GREATER_EQUAL) {
        return {never_holds || lhs < rhs - 1e-6, rhs - lhs};
    }
    if (type == ConstraintType::EQUAL) {
        return {never_holds || std::abs(lhs - rhs) > 1e-6, std::abs(lhs - rhs)};
    }
    return {};  // a type outside the named ones constrains nothing
}

// Writes the values comma-separated, in fixed notation with `digits`
// decimals, and puts std::cout's format back.
void write_fixed(const std::vector<double>& values, int digits) {
    if (values.empty()) return;
    const std::ios_base::fmtflags flags = std::cout.flags();
    const std::streamsize precision = std::cout.precision();
    std::cout << std::fixed << std::setprecision(digits);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) std::cout << ", ";
        std::cout << values[i];
    }
    std::cout.flags(flags);
    std::cout.precision(precision);
}

void adjust_for_constraint(const Problem& problem, const Row& row, double lhs, double rhs,
                           ConstraintType type, std::vector<double>& values) {
    double delta = 0.0;
    if (type == ConstraintType::LESS_EQUAL && lhs > rhs) delta = rhs - lhs;
    if (type == ConstraintType::GREATER_EQUAL && lhs < rhs) delta = rhs - lhs;
    if (type == ConstraintType::EQUAL) delta = rhs - lhs;
    if (std::abs(delta) < 1e-9) return;

    const std::vector<Variable>& variables = problem.variables();
    std::vector<std::pair<std::int32_t, double>> candidates;
    double weight_sum = 0.0;
    for (const auto& [k, a] : row) {
        if (!names_a_variable(k, values) || std::abs(a) <= 1e-9) continue;
        const bool has_room = a * delta > 0 ? values[k] < variables[k].upper - 1e-9
                                            : values[k] > variables[k].lower + 1e-9;
        if (has_room) {
            candidates.emplace_back(k, a);
            weight_sum += std::abs(a);
        }
    }
    if (candidates.empty() || weight_sum < 1e-9) return;

    for (const auto& [k, a] : candidates) {
        double value = values[k] + ((std::abs(a) / weight_sum) * delta) / a;
        if (std::isnan(value)) continue;  // an adjustment never writes a NaN
        if (value > variables[k].upper) value = variables[k].upper;
        if (value < variables[k].lower) value = variables[k].lower;
        values[k] = value;
    }
}

bool repair_constraints(const Problem& problem, std::vector<double>& values, bool verbose) {
    const std::vector<Constraint>& constraints = problem.constraints();
    if (constraints.empty()) return true;
    std::vector<Row> rows;
    for (const Constraint& constraint : constraints) rows.push_back(sorted_row(constraint));

    for (int pass = 0; pass < 20; ++pass) {
        double largest = 0.0;
        bool clean = true;
        for (std::size_t j = 0; j < constraints.size(); ++j) {
            const Constraint& constraint = constraints[j];
            const double lhs = left_hand_side(rows[j], values);
            const RowCheck check = check_row(constraint.type, lhs, constraint.rhs);
            if (!check.violated) continue;
            clean = false;
            largest = std::max(largest, check.violation);
            if (verbose && pass == 0) {
                std::cout << "Constraint " << constraint.name << ": " << lhs << " vs "
                          << constraint.rhs << " (violation: " << check.violation << ")"
                          << std::endl;
            }
            adjust_for_constraint(problem, rows[j], lhs, constraint.rhs, constraint.type, values);
        }
        if (clean) {
            if (verbose && pass > 0) {
                std::cout << "Constraints satisfied after " << pass << " adjustments" << std::endl;
            }
            return true;
        }
        if (pass > 5 && largest > 1.0) {
            if (verbose) std::cout << "Large violation persists: " << largest << std::endl;
            return false;
        }
    }
    // Twenty passes: the point is taken only when it violates nothing.
    for (std::size_t j = 0; j < constraints.size(); ++j) {
        const double lhs = left_hand_side(rows[j], values);
        if (check_row(constraints[j].type, lhs, constraints[j].rhs).violated) return false;
    }
    return true;
}

// The favoured bound; an infinite one gives way to 100 or 0, unless the
// other bound lies beyond that.
double initial_value(ObjectiveType direction, const Variable& variable) {
    const bool maximize = direction == ObjectiveType::MAXIMIZE;
    const bool take_upper =
        maximize ? variable.objective_coeff > 0 : !(variable.objective_coeff > 0);
    const double bound = take_upper ? variable.upper : variable.lower;
    if (bound == kInf) return variable.lower > 100.0 ? variable.lower : 100.0;
    if (bound == -kInf) return variable.upper < 0.0 ? variable.upper : 0.0;
    return bound;
}

bool is_integer_type(VariableType type) {
    return type == VariableType::INTEGER || type == VariableType::BINARY;
}

struct Node {
    Problem problem;  // the caller's, with this node's bounds
    std::int32_t depth = 0;
};

}  // namespace

LpResult relax(const Problem& problem, bool verbose) {
    const std::vector<Variable>& variables = problem.variables();
    const std::size_t n = variables.size();
    LpResult result;
    result.values.assign(n, 0.0);

    if (verbose) {
        std::cout << "Variables and bounds:" << std::endl;
        for (std::size_t i = 0; i < n; ++i) {
            std::cout << "  x" << i << ": [" << variables[i].lower << ", " << variables[i].upper
                      << "], coeff=" << variables[i].objective_coeff << std::endl;
        }
    }

    for (std::size_t i = 0; i < n; ++i) {
        if (variables[i].lower > variables[i].upper + 1e-9) {
            if (verbose) {
                std::cout << "Variable x" << i << " has infeasible bounds: [" << variables[i].lower
                          << ", " << variables[i].upper << "]" << std::endl;
            }
            result.infeasible = true;
            return result;
        }
    }

    std::vector<double> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (std::abs(variables[i].lower - variables[i].upper) < 1e-9) {
            values[i] = variables[i].lower;
            if (verbose) std::cout << "  x" << i << " is fixed to " << values[i] << std::endl;
        } else {
            values[i] = initial_value(problem.objective_type(), variables[i]);
        }
    }
    if (verbose) {
        std::cout << "Initial solution: [";
        write_fixed(values, 2);
        std::cout << "]" << std::endl;
    }

    const bool feasible = repair_constraints(problem, values, verbose);
    result.values = values;
    if (!feasible) {
        result.infeasible = true;
        return result;
    }

    double objective = 0.0;
    for (std::size_t i = 0; i < n; ++i) objective += variables[i].objective_coeff * values[i];
    result.objective = objective;
    if (verbose) {
        std::cout << "Final LP solution: [";
        write_fixed(values, 3);
        std::cout << "]" << std::endl;
        std::cout << "LP objective: " << objective << std::endl;
    }
    return result;
}

Solution solve(const Problem& problem, const Settings& settings) {
    const auto start = std::chrono::steady_clock::now();
    const bool verbose = settings.verbose;
    if (verbose) {
        std::cout << "\n------- Branch & Bound Solver -------" << std::endl;
        problem.print();
    }

    const std::int32_t n = problem.num_variables();
    const bool minimize = problem.objective_type() == ObjectiveType::MINIMIZE;
    double best = minimize ? kInf : -kInf;
    std::vector<double> best_values(n, 0.0);

    // The search keeps BINARY variables within 0..1.
    Node root{problem, 0};
    for (std::int32_t i = 0; i < n; ++i) {
        const Variable& variable = problem.variables()[i];
        if (variable.type == VariableType::BINARY) {
            root.problem.set_variable_bounds(i, std::max(variable.lower, 0.0),
                                             std::min(variable.upper, 1.0));
        }
    }

    std::vector<Node> stack{root};
    std::int32_t processed = 0;
    std::int32_t pruned = 0;
    Solution::Status stopped_by = Solution::Status::UNKNOWN;
    while (!stack.empty()) {
        if (processed >= settings.node_limit) {
            stopped_by = Solution::Status::ITERATION_LIMIT;
            break;
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed.count() >= settings.time_limit) {
            stopped_by = Solution::Status::TIME_LIMIT;
            break;
        }
        const Node node = stack.back();
        stack.pop_back();
        const std::int32_t number = ++processed;
        if (verbose && number % 10 == 0) {
            std::cout << "Processed " << number << " nodes, best: " << best << std::endl;
        }

        if (settings.lp_verbose) std::cout << "------- Solving LP Relaxation -------" << std::endl;
        const LpResult lp = relax(node.problem, settings.lp_verbose);
        if (lp.infeasible) {
            ++pruned;
            if (verbose) std::cout << "Node " << number << ": LP infeasible, pruned" << std::endl;
            continue;
        }
        if (verbose) {
            std::cout << "Node " << number << " at depth " << node.depth
                      << ": LP obj = " << lp.objective << std::endl;
        }

        const bool cannot_beat =
            minimize ? lp.objective >= best - 1e-6 : lp.objective <= best + 1e-6;
        if (cannot_beat) {
            ++pruned;
            if (verbose) {
                std::cout << "Node " << number << ": Bound " << lp.objective
                          << " pruned (current best: " << best << ")" << std::endl;
            }
            continue;
        }

        std::int32_t branch_var = -1;
        double largest_fractionality = 0.0;
        for (std::int32_t i = 0; i < n; ++i) {
            if (!is_integer_type(problem.variables()[i].type)) continue;
            const double fractionality = std::abs(lp.values[i] - std::round(lp.values[i]));
            if (fractionality > 1e-6 && fractionality > largest_fractionality) {
                largest_fractionality = fractionality;
                branch_var = i;
            }
        }

        if (branch_var >= 0) {
            const double x = lp.values[branch_var];
            if (verbose) {
                std::cout << "Node " << number << ": Branching on x" << branch_var << " = " << x
                          << std::endl;
            }
            const Variable& variable = node.problem.variables()[branch_var];
            Node down{node.problem, node.depth + 1};
            down.problem.set_variable_bounds(branch_var, variable.lower,
                                             std::min(variable.upper, std::floor(x)));
            Node up{node.problem, node.depth + 1};
            up.problem.set_variable_bounds(branch_var, std::max(variable.lower, std::ceil(x)),
                                           variable.upper);
            stack.push_back(up);
            stack.push_back(down);
            if (verbose) {
                std::cout << "Node " << number << ": Created 2 children (depths " << down.depth
                          << ", " << up.depth << ")" << std::endl;
            }
            continue;
        }

        const bool better = minimize ? lp.objective < best - 1e-6 : lp.objective > best + 1e-6;
        if (better) {
            best = lp.objective;
            best_values = lp.values;
            if (verbose) {
                std::cout << "Node " << number
                          << ": New integer solution found! Objective: " << best << " [";
                for (std::int32_t i = 0; i < n; ++i) {
                    if (i > 0) std::cout << ", ";
                    std::cout << best_values[i];
                }
                std::cout << "]" << std::endl;
            }
        }
    }

    Solution result(n);
    for (std::int32_t i = 0; i < n; ++i) result.set_value(i, best_values[i]);
    result.objective_value = best;
    result.iterations = processed;
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    result.solve_time = static_cast<double>(milliseconds.count()) / 1000.0;
    if (!stack.empty()) {
        result.status = stopped_by;  // a limit stopped the search with nodes left
    } else if (std::isinf(best)) {
        result.status = Solution::Status::INFEASIBLE;
    } else {
        result.status = Solution::Status::OPTIMAL;
    }

    if (verbose) {
        std::cout << "\n------- Branch & Bound Complete -------" << std::endl;
        std::cout << "Nodes processed: " << processed << std::endl;
        std::cout << "Nodes pruned: " << pruned << std::endl;
        result.print();
    }
    return result;
}

}  // namespace brevantis_reference
