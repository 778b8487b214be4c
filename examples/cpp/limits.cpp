// The limits that C++ callers can set and Python callers cannot: a node
// budget and a time budget for one solve.
//
// 2x - 2y = 1 has no integral solution, but the search cannot prove that:
// every branch leaves a relaxation it can satisfy, so without a limit it
// would run until the default node limit. A budget bounds the work and the
// status tells which budget ended it.
#include <brevantis/problem.h>
#include <brevantis/solution.h>
#include <brevantis/solvers.h>

#include <cstdint>
#include <iostream>
#include <limits>

using Brevantis::BranchBoundSolver;
using Brevantis::ConstraintType;
using Brevantis::ObjectiveType;
using Brevantis::Problem;
using Brevantis::Solution;
using Brevantis::VariableType;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

Problem parity_problem() {
    Problem problem("parity", ObjectiveType::MINIMIZE);
    const std::int32_t x = problem.add_variable("x", VariableType::INTEGER);
    const std::int32_t y = problem.add_variable("y", VariableType::INTEGER);
    problem.set_variable_bounds(x, 0.0, kInfinity);
    problem.set_variable_bounds(y, 0.0, kInfinity);
    problem.set_objective_coefficient(x, 1.0);
    const std::int32_t odd = problem.add_constraint("odd", ConstraintType::EQUAL, 1.0);
    problem.add_constraint_coefficient(odd, x, 2.0);
    problem.add_constraint_coefficient(odd, y, -2.0);
    return problem;
}

const char* status_name(Solution::Status status) {
    switch (status) {
        case Solution::Status::OPTIMAL: return "OPTIMAL";
        case Solution::Status::INFEASIBLE: return "INFEASIBLE";
        case Solution::Status::ITERATION_LIMIT: return "ITERATION_LIMIT";
        case Solution::Status::TIME_LIMIT: return "TIME_LIMIT";
        default: return "other";
    }
}

bool report(const char* label, const Solution& solution, Solution::Status expected) {
    std::cout << label << ": " << status_name(solution.get_status()) << " after "
              << solution.iterations << " nodes in " << solution.solve_time << " s, objective "
              << solution.get_objective_value() << "\n";
    return solution.get_status() == expected;
}

}  // namespace

int main() {
    const Problem problem = parity_problem();
    bool as_expected = true;

    BranchBoundSolver node_budget;
    node_budget.set_iteration_limit(1000);
    const Solution by_nodes = node_budget.solve(problem);
    as_expected &= report("node limit 1000", by_nodes, Solution::Status::ITERATION_LIMIT);
    as_expected &= by_nodes.iterations == 1000;

    BranchBoundSolver time_budget;
    time_budget.set_iteration_limit(std::numeric_limits<std::int32_t>::max());
    time_budget.set_time_limit(0.05);  // seconds
    const Solution by_time = time_budget.solve(problem);
    as_expected &= report("time limit 0.05 s", by_time, Solution::Status::TIME_LIMIT);
    as_expected &= by_time.solve_time >= 0.05;

    // Neither stop found an integral point: the objective stays at +inf.
    as_expected &= by_nodes.get_objective_value() == kInfinity;

    std::cout << (as_expected ? "as expected" : "UNEXPECTED RESULT") << std::endl;
    return as_expected ? 0 : 1;
}
