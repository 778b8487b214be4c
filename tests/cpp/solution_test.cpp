/*
 * Checks Solution as a plain record of a solve: its starting state, the index guard of set_value
 * and the text that print writes. Some tests fill the public fields directly and then read the
 * result back through report, which returns the printed text as a string. Values, in contrast, are
 * written through set_value.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "brevantis/solution.h"
#include "capture_stdout.h"

using namespace Brevantis;
using brevantis_test::captured;
using Status = Solution::Status;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

std::string report(const Solution& solution) {
    return captured([&] { solution.print(); });
}

}  // namespace

// Size 0 covers a solution without variables. The report of three zero values still ends with the
// heading, since zeros are not listed.
TEST(Solution, StartsEmptyAndUnknown) {
    for (const std::int32_t n : {0, 3}) {
        SCOPED_TRACE(n);
        const Solution solution(n);
        EXPECT_EQ(solution.get_values(), std::vector<double>(n, 0.0));
        EXPECT_EQ(solution.get_objective_value(), 0.0);
        EXPECT_EQ(solution.get_status(), Status::UNKNOWN);
        EXPECT_EQ(solution.solve_time, 0.0);
        EXPECT_EQ(solution.iterations, 0);
    }
    EXPECT_EQ(report(Solution(3)),
              "Solution Status: Unknown\n"
              "Objective Value: 0\n"
              "Solve Time: 0 seconds\n"
              "Iterations: 0\n"
              "Variable Values:\n");
}

TEST(Solution, SetValueGuardsTheIndex) {
    Solution solution(3);
    // For three values, -1 and 3 are the nearest indices outside. Both run on the same object, and
    // the values are compared after each, so a write by either call would show.
    for (const std::int32_t index : {-1, 3}) {
        SCOPED_TRACE(index);
        try {
            solution.set_value(index, 9.0);
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "Variable index out of range");
        }
        EXPECT_EQ(solution.get_values(), std::vector<double>(3, 0.0));
    }
    solution.set_value(2, 9.0);
    solution.set_value(0, -1.5);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(solution.get_values(), (std::vector<double>{-1.5, 0.0, 9.0}));
}

TEST(Solution, ReportListsOnlyValuesAbove1e6InMagnitude) {
    Solution solution(8);
    // The limit itself is excluded: 1e-6 and -1e-6 are left out, while -2e-6 and 1.5e-6 appear.
    // Infinity is listed, but NaN is not, as any ordered comparison with it is false. Listed
    // values keep their own index, so the report runs 2, 3, 5, 6.
    const std::vector<double> values{
        0.0, 1e-6, -2e-6, 3.0, -1e-6, 1.5e-6, kInf, std::numeric_limits<double>::quiet_NaN()};
    for (std::int32_t i = 0; i < 8; ++i) solution.set_value(i, values[i]);
    solution.status = Status::OPTIMAL;
    solution.objective_value = -12.25;
    solution.solve_time = 0.125;
    solution.iterations = 42;
    EXPECT_EQ(report(solution),
              "Solution Status: Optimal\n"
              "Objective Value: -12.25\n"
              "Solve Time: 0.125 seconds\n"
              "Iterations: 42\n"
              "Variable Values:\n"
              " - Variable 2: -2e-06\n"
              " - Variable 3: 3\n"
              " - Variable 5: 1.5e-06\n"
              " - Variable 6: inf\n");
}

TEST(Solution, ReportWritesTheStatusWordAndInfiniteObjective) {
    struct Case {
        Status status;
        double objective;
        const char* head;
    };
    // 1234567 prints as 1.23457e+06 because a stream by default keeps six significant digits; the
    // report is thus no exact record of the objective.
    const std::vector<Case> cases{
        {Status::FEASIBLE, 1.0, "Solution Status: Feasible\nObjective Value: 1\n"},
        {Status::INFEASIBLE, kInf, "Solution Status: Infeasible\nObjective Value: inf\n"},
        {Status::OPTIMAL, 2.0, "Solution Status: Optimal\nObjective Value: 2\n"},
        {Status::UNBOUNDED, -kInf, "Solution Status: Unbounded\nObjective Value: -inf\n"},
        {Status::ITERATION_LIMIT, 1234567.0,
         "Solution Status: Iteration Limit Reached\nObjective Value: 1.23457e+06\n"},
        {Status::TIME_LIMIT, 0.5, "Solution Status: Time Limit Reached\nObjective Value: 0.5\n"},
        {Status::UNKNOWN, 0.0, "Solution Status: Unknown\nObjective Value: 0\n"},
        // A code outside 0..6 has no word; the report goes on.
        {static_cast<Status>(7), 0.0, "Solution Status: \nObjective Value: 0\n"},
        {static_cast<Status>(-1), 0.0, "Solution Status: \nObjective Value: 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        // With no variables the lines after the head are the same for every case, so the table
        // needs only the first two.
        Solution solution(0);
        solution.status = c.status;
        solution.objective_value = c.objective;
        // Turning head into a std::string is what allows the +, as two C strings cannot be added.
        EXPECT_EQ(report(solution), std::string(c.head) +
                                        "Solve Time: 0 seconds\n"
                                        "Iterations: 0\n"
                                        "Variable Values:\n");
    }
}
