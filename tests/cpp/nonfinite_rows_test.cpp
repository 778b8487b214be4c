// Rows whose left-hand side is not finite in double arithmetic, or whose
// right-hand side is NaN: the search must not report such a point as
// feasible (found by tests/fuzz), and the repair must not spread a NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "both_implementations.h"
#include "brevantis/problem.h"
#include "brevantis/solution.h"
#include "brevantis/solvers.h"

using namespace Brevantis;
using brevantis_test::Implementation;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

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

// Each test holds the library and the reference.
class NonFiniteRows : public testing::TestWithParam<Implementation> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(, NonFiniteRows, brevantis_test::kBothImplementations,
                         brevantis_test::implementation_name);

TEST_P(NonFiniteRows, ArePointsNeverReportedFeasible) {
    // clang-format off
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
        // A NaN right-hand side failed every comparison, so the row was dropped.
        {"NaN rhs, <=", {1.0}, {3.0}, ConstraintType::LESS_EQUAL, kNaN,
         Solution::Status::INFEASIBLE},
        {"NaN rhs, >=", {1.0}, {3.0}, ConstraintType::GREATER_EQUAL, kNaN,
         Solution::Status::INFEASIBLE},
        {"NaN rhs, equal", {1.0}, {3.0}, ConstraintType::EQUAL, kNaN,
         Solution::Status::INFEASIBLE},
        // Huge but finite sums and infinite right-hand sides are judged as before.
        {"huge finite row", {1e300, -1e300}, {2.0, 1.0}, ConstraintType::LESS_EQUAL, 1e300,
         Solution::Status::OPTIMAL},
        {"infinite rhs", {1.0}, {3.0}, ConstraintType::LESS_EQUAL, kInf,
         Solution::Status::OPTIMAL},
        {"minus infinite rhs", {1.0}, {3.0}, ConstraintType::GREATER_EQUAL, -kInf,
         Solution::Status::OPTIMAL},
    };
    // clang-format on
    for (const RowCase& row : cases) {
        SCOPED_TRACE(row.name);
        const Problem problem = fixed_model(row);
        const Solution solution = brevantis_test::solve_with(GetParam(), problem);
        EXPECT_EQ(solution.get_status(), row.expected);
        EXPECT_EQ(brevantis_test::relax_with(GetParam(), problem).infeasible,
                  row.expected == Solution::Status::INFEASIBLE);
    }
}

// A variable with room to move, in a row whose adjustment is not a number:
// the gap itself (a NaN right-hand side) or the variable's share of it (an
// infinite coefficient over an infinite weight). The point is rejected, and
// the values it reports hold no NaN.
TEST_P(NonFiniteRows, AdjustmentsNeverWriteNaN) {
    struct Case {
        const char* name;
        double coefficient;
        double rhs;
    };
    const Case cases[] = {
        {"NaN gap", 1.0, kNaN},
        {"infinite coefficient", kInf, 0.0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Problem problem("nan", ObjectiveType::MAXIMIZE);
        const std::int32_t x = problem.add_variable("x");
        problem.set_variable_bounds(x, 0.0, 10.0);
        problem.set_objective_coefficient(x, 1.0);
        const std::int32_t c = problem.add_constraint("row", ConstraintType::EQUAL, row.rhs);
        problem.add_constraint_coefficient(c, x, row.coefficient);

        const LpResult lp = brevantis_test::relax_with(GetParam(), problem);
        EXPECT_TRUE(lp.infeasible);
        ASSERT_EQ(lp.values.size(), 1u);
        EXPECT_FALSE(std::isnan(lp.values[0]));
    }
}
