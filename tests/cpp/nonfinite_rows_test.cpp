// Rows whose left-hand side is not finite in double arithmetic: the search
// must not report such a point as feasible (found by tests/fuzz).
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "brevantis/problem.h"
#include "brevantis/solution.h"
#include "brevantis/solvers.h"

using namespace Brevantis;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct RowCase {
    const char* name;
    std::vector<double> fixed_values;  // each variable fixed by equal bounds
    std::vector<double> coefficients;  // one per variable, in index order
    ConstraintType type;
    double rhs;
    Solution::Status expected;
};

Problem fixed_model(const RowCase& row) {
    Problem problem("rows", ObjectiveType::MAXIMIZE);
    for (double value : row.fixed_values) {
        const std::int32_t var = problem.add_variable("x");
        problem.set_variable_bounds(var, value, value);
    }
    const std::int32_t c = problem.add_constraint("row", row.type, row.rhs);
    for (std::size_t i = 0; i < row.coefficients.size(); ++i) {
        problem.add_constraint_coefficient(c, static_cast<std::int32_t>(i), row.coefficients[i]);
    }
    return problem;
}

}  // namespace

TEST(NonFiniteRows, ArePointsNeverReportedFeasible) {
    const RowCase cases[] = {
        // inf * 0 is NaN, and NaN passed every comparison as "not violated".
        {"inf times zero", {0.0}, {kInf}, ConstraintType::LESS_EQUAL, -2.0,
         Solution::Status::INFEASIBLE},
        {"inf times zero, equal", {0.0}, {kInf}, ConstraintType::EQUAL, 0.0,
         Solution::Status::INFEASIBLE},
        // 1e308 + 1e308 overflows to inf and stays there although the exact
        // sum, 1e308, is below the right-hand side.
        {"overflow hides >=", {1e308, 1e308, -1e308}, {1.0, 1.0, 1.0},
         ConstraintType::GREATER_EQUAL, 1.5e308, Solution::Status::INFEASIBLE},
        {"overflow hides <=", {-1e308, -1e308, 1e308}, {1.0, 1.0, 1.0},
         ConstraintType::LESS_EQUAL, -1.5e308, Solution::Status::INFEASIBLE},
        // Huge but finite sums and infinite right-hand sides are judged as before.
        {"huge finite row", {1e300, -1e300}, {2.0, 1.0}, ConstraintType::LESS_EQUAL, 1e300,
         Solution::Status::OPTIMAL},
        {"infinite rhs", {1.0}, {3.0}, ConstraintType::LESS_EQUAL, kInf,
         Solution::Status::OPTIMAL},
        {"minus infinite rhs", {1.0}, {3.0}, ConstraintType::GREATER_EQUAL, -kInf,
         Solution::Status::OPTIMAL},
    };
    for (const RowCase& row : cases) {
        SCOPED_TRACE(row.name);
        const Problem problem = fixed_model(row);
        BranchBoundSolver solver;
        const Solution solution = solver.solve(problem);
        EXPECT_EQ(solution.get_status(), row.expected);
        EXPECT_EQ(LpSolver().solve(problem).infeasible,
                  row.expected == Solution::Status::INFEASIBLE);
    }
}
