#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "both_implementations.h"
#include "brevantis/solvers.h"
#include "capture_stdout.h"

using namespace Brevantis;
using brevantis_test::captured;
using brevantis_test::Implementation;
using brevantis_test::SearchSettings;
using brevantis_test::without_solve_time;
using Status = Solution::Status;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr ObjectiveType MAX = ObjectiveType::MAXIMIZE;
constexpr ObjectiveType MIN = ObjectiveType::MINIMIZE;
constexpr VariableType CONT = VariableType::CONTINUOUS;
constexpr VariableType INT = VariableType::INTEGER;
constexpr VariableType BIN = VariableType::BINARY;

struct Var {
    VariableType type;
    double lower, upper, coeff;
};

Problem mip(const char* name, ObjectiveType sense, const std::vector<Var>& vars) {
    Problem problem(name, sense);
    for (const Var& v : vars) {
        const std::int32_t i = problem.add_variable("v", v.type);
        if (v.lower != -kInf || v.upper != kInf) problem.set_variable_bounds(i, v.lower, v.upper);
        problem.set_objective_coefficient(i, v.coeff);
    }
    return problem;
}

// Root 1.5: node 2 (down, x0 <= 1) is integral with objective 1, node 3 (up,
// x0 >= 2) has crossed bounds.
Problem down_first() { return mip("tiny", MAX, {{INT, 0, 1.5, 1}}); }

Problem integral_root() { return mip("root", MAX, {{INT, 0, 3, 2}, {BIN, -kInf, kInf, 1}}); }

// x0 + y = 1.5 with y free in [-10, 10]. Root point (0.75, 0.75) branches on
// x0; the down child gives (0, 1.5) with objective 1.5, the up child (1, 0.5)
// with objective c0 + 0.5, so c0 - 1 decides whether it beats the incumbent.
Problem near_tie(ObjectiveType sense, double c0) {
    const double sign = sense == MAX ? 1.0 : -1.0;
    Problem problem = mip("near tie", sense, {{INT, 0, 10, sign * c0}, {CONT, -10, 10, sign}});
    problem.add_constraint("sum", ConstraintType::EQUAL, 1.5);
    problem.add_constraint_coefficient(0, 0, 1);
    problem.add_constraint_coefficient(0, 1, 1);
    return problem;
}

// x0 + x1 <= 2.5, x0 integer in [0, 3], x1 continuous in [0, 2], maximise
// x0 + x1. Worked by hand: root (1.75, 0.75) branches on x0; node 2 (x0 <= 1)
// gives (0.75, 1.75) and branches again; node 3 (x0 = 0) gives (0, 2), the
// first incumbent; node 4 (x0 = 1) gives (1, 1.5), a better one; node 5
// (x0 >= 2) gives (2, 0.5), whose 2.5 ties the incumbent and is pruned.
Problem five_nodes() {
    Problem problem = mip("trace", MAX, {{INT, 0, 3, 1}, {CONT, 0, 2, 1}});
    problem.add_constraint("cap", ConstraintType::LESS_EQUAL, 2.5);
    problem.add_constraint_coefficient(0, 0, 1);
    problem.add_constraint_coefficient(0, 1, 1);
    return problem;
}

// k integer variables in [0, 1.5]: the search dives to depth k through the
// down children (node k + 1 is the incumbent, all ones), then pops k up
// children, each with crossed bounds: 2k + 1 nodes.
Problem dive(int k) { return mip("dive", MAX, std::vector<Var>(k, Var{INT, 0, 1.5, 1})); }

struct Limits {
    std::int32_t nodes = 100000;
    double seconds = 3600.0;
};

// Each test but the first holds the library's search and the reference's.
class BranchBoundSearch : public testing::TestWithParam<Implementation> {
protected:
    Solution solve(const Problem& problem, const SearchSettings& settings) const {
        return brevantis_test::solve_with(GetParam(), problem, settings);
    }
    Solution solve(const Problem& problem, Limits limits = {}) const {
        SearchSettings settings;
        settings.node_limit = limits.nodes;
        settings.time_limit = limits.seconds;
        return solve(problem, settings);
    }
    // The whole output of a solve, the solve time replaced by a marker.
    std::string trace_of(const Problem& problem, SearchSettings settings,
                         Solution* result = nullptr) const {
        const std::string text = captured([&] {
            const Solution solution = solve(problem, settings);
            if (result != nullptr) *result = solution;
        });
        return without_solve_time(text);
    }
};
using BranchBoundTrace = BranchBoundSearch;

void expect_result(const Solution& result, Status status, double objective,
                   const std::vector<double>& values, std::int32_t iterations) {
    EXPECT_EQ(result.get_status(), status);
    EXPECT_EQ(result.get_objective_value(), objective);
    EXPECT_EQ(result.get_values(), values);
    EXPECT_EQ(result.iterations, iterations);
    // Whole milliseconds.
    EXPECT_GE(result.solve_time, 0.0);
    EXPECT_NEAR(result.solve_time * 1000.0, std::round(result.solve_time * 1000.0), 1e-6);
}

// What the search writes around the body of its trace.
std::string banner(const std::string& summary) {
    return "\n------- Branch & Bound Solver -------\n" + summary;
}

// clang-format off
std::string closing(int processed, int pruned, const std::string& report) {
    return "\n------- Branch & Bound Complete -------\n"
           "Nodes processed: " + std::to_string(processed) + "\n"
           "Nodes pruned: " + std::to_string(pruned) + "\n" + report;
}
// clang-format on

}  // namespace

INSTANTIATE_TEST_SUITE_P(, BranchBoundSearch, brevantis_test::kBothImplementations,
                         brevantis_test::implementation_name);
INSTANTIATE_TEST_SUITE_P(, BranchBoundTrace, brevantis_test::kBothImplementations,
                         brevantis_test::implementation_name);

TEST(BranchBoundSolver, StartsWithItsDefaultsAndSolvesSilently) {
    BranchBoundSolver solver;
    EXPECT_EQ(solver.time_limit(), 3600.0);
    EXPECT_EQ(solver.iteration_limit(), 100000);
    EXPECT_FALSE(solver.verbose());
    EXPECT_FALSE(solver.lp_solver().verbose);

    const Problem problem = five_nodes();
    EXPECT_EQ(captured([&] { solver.solve(problem); }), "");
    solver.set_verbose(true);
    EXPECT_NE(captured([&] { solver.solve(problem); }), "");
    solver.set_verbose(false);
    EXPECT_EQ(captured([&] { solver.solve(problem); }), "");

    // Nothing carries over from one solve to the next.
    std::unique_ptr<SolverInterface> reused = std::make_unique<BranchBoundSolver>();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        expect_result(reused->solve(problem), Status::OPTIMAL, 2.5, {1, 1.5}, 5);
    }
}

TEST_P(BranchBoundSearch, SolvesHandWorkedProblems) {
    struct Case {
        const char* what;
        Problem problem;
        Status status;
        double objective;
        std::vector<double> values;
        std::int32_t iterations;
    };
    // clang-format off
    const std::vector<Case> cases{
        // A fractional continuous variable needs no branching.
        {"root integral", mip("r", MAX, {{INT, 0, 3, 2}, {CONT, 0, 1.5, 1}}), Status::OPTIMAL,
         7.5, {3, 1.5}, 1},
        {"infeasible root, minimising", mip("r", MIN, {{INT, 5, 1, 1}, {INT, 0, 2, 1}}),
         Status::INFEASIBLE, kInf, {0, 0}, 1},
        {"infeasible root, maximising", mip("r", MAX, {{INT, 5, 1, 1}, {INT, 0, 2, 1}}),
         Status::INFEASIBLE, -kInf, {0, 0}, 1},
        {"down child explored first", down_first(), Status::OPTIMAL, 1, {1}, 3},
        // Root (1.5, 2.5) branches on x0; node 2 (1, 2.5) on x1; node 3 (1, 2)
        // is the incumbent; nodes 4 and 5, the up children, have crossed bounds.
        {"tie at 0.5", mip("t", MAX, {{INT, 0, 1.5, 1}, {INT, 0, 2.5, 1}}), Status::OPTIMAL, 3,
         {1, 2}, 5},
        {"within 1e-6 of an integer, kept unrounded", mip("u", MAX, {{INT, 0, 2.0000005, 1}}),
         Status::OPTIMAL, 2.0000005, {2.0000005}, 1},
        {"just beyond 1e-6 of an integer", mip("u", MAX, {{INT, 0, 2.000002, 1}}),
         Status::OPTIMAL, 2, {2}, 3},
        {"five nodes", five_nodes(), Status::OPTIMAL, 2.5, {1, 1.5}, 5},
        // Guards that BINARY variables are solved within 0..1 whatever their bounds.
        {"binary, default bounds, maximising", mip("b", MAX, {{BIN, -kInf, kInf, 1}}),
         Status::OPTIMAL, 1, {1}, 1},
        {"binary, default bounds, minimising", mip("b", MIN, {{BIN, -kInf, kInf, -1}}),
         Status::OPTIMAL, -1, {1}, 1},
        {"binary below 0", mip("b", MIN, {{BIN, -5, 0.5, 1}}), Status::OPTIMAL, 0, {0}, 1},
        {"dive", dive(10), Status::OPTIMAL, 10, std::vector<double>(10, 1.0), 21},
        // A direction that is neither value: the relaxation minimises, the search maximises.
        {"odd direction", mip("d", static_cast<ObjectiveType>(2), {{CONT, 0, 10, 1}}),
         Status::OPTIMAL, 0, {0}, 1},
        {"odd direction, infeasible", mip("d", static_cast<ObjectiveType>(2), {{INT, 5, 1, 1}}),
         Status::INFEASIBLE, -kInf, {0}, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_result(solve(c.problem), c.status, c.objective, c.values, c.iterations);
    }
}

TEST_P(BranchBoundSearch, PrunesNodesThatCannotBeatTheIncumbentByMoreThan1e6) {
    struct Case {
        ObjectiveType sense;
        double c0;
        double objective;
        std::vector<double> values;
        const char* node3;  // what the trace says of the up child
    };
    // clang-format off
    const std::vector<Case> cases{
        // Better than the incumbent 1.5 by 5e-7: pruned by the bound test.
        {MAX, 1 + 5e-7, 1.5, {0, 1.5}, "Node 3: Bound 1.5 pruned (current best: 1.5)\n"},
        {MIN, 1 + 5e-7, -1.5, {0, 1.5}, "Node 3: Bound -1.5 pruned (current best: -1.5)\n"},
        // Better by 2e-6: the new incumbent.
        {MAX, 1 + 2e-6, (1 + 2e-6) + 0.5, {1, 0.5},
         "Node 3: New integer solution found! Objective: 1.5 [1, 0.5]\n"},
        {MIN, 1 + 2e-6, -(1 + 2e-6) - 0.5, {1, 0.5},
         "Node 3: New integer solution found! Objective: -1.5 [1, 0.5]\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node3);
        SearchSettings settings;
        settings.verbose = true;
        Solution result(0);
        const std::string trace = trace_of(near_tie(c.sense, c.c0), settings, &result);
        expect_result(result, Status::OPTIMAL, c.objective, c.values, 3);
        EXPECT_NE(trace.find(c.node3), std::string::npos) << trace;
    }
}

// Guards how the search reports its end: the node limit and the time limit
// (checked in that order before each node) give ITERATION_LIMIT and
// TIME_LIMIT while nodes are pending, with or without an incumbent; an
// exhausted tree gives OPTIMAL or INFEASIBLE however close the limit was.
TEST_P(BranchBoundSearch, ReportsHowTheSearchEnded) {
    struct Case {
        const char* what;
        Problem problem;
        Limits limits;
        Status status;
        double objective;
        std::vector<double> values;
        std::int32_t iterations;
    };
    const Problem min_down_first = mip("tiny", MIN, {{INT, 0, 1.5, -1}});
    // clang-format off
    const std::vector<Case> cases{
        {"node limit 0", down_first(), {0}, Status::ITERATION_LIMIT, -kInf, {0}, 0},
        {"node limit 0, minimising", min_down_first, {0}, Status::ITERATION_LIMIT, kInf, {0}, 0},
        {"negative node limit", down_first(), {-5}, Status::ITERATION_LIMIT, -kInf, {0}, 0},
        {"node limit 1, integral root", integral_root(), {1}, Status::OPTIMAL, 7, {3, 1}, 1},
        {"node limit 1, fractional root", down_first(), {1}, Status::ITERATION_LIMIT, -kInf, {0},
         1},
        {"node limit 1, fractional root, minimising", min_down_first, {1},
         Status::ITERATION_LIMIT, kInf, {0}, 1},
        {"node limit with an incumbent", down_first(), {2}, Status::ITERATION_LIMIT, 1, {1}, 2},
        {"tree exhausted at the node limit", down_first(), {3}, Status::OPTIMAL, 1, {1}, 3},
        {"time limit 0", down_first(), {100000, 0.0}, Status::TIME_LIMIT, -kInf, {0}, 0},
        {"time limit 0, minimising", min_down_first, {100000, 0.0}, Status::TIME_LIMIT, kInf,
         {0}, 0},
        {"negative time limit", down_first(), {100000, -1.0}, Status::TIME_LIMIT, -kInf, {0}, 0},
        {"node limit tested first", down_first(), {0, 0.0}, Status::ITERATION_LIMIT, -kInf, {0},
         0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_result(solve(c.problem, c.limits), c.status, c.objective, c.values, c.iterations);
    }
}

// Guards that the search clamps BINARY bounds in its own copy only.
TEST_P(BranchBoundSearch, LeavesTheCallersProblemAlone) {
    Problem problem = mip("keep", MAX, {{BIN, -kInf, kInf, 1}, {INT, 0, 1.5, 1}});
    const Problem before = problem;
    expect_result(solve(problem), Status::OPTIMAL, 2, {1, 1}, 3);
    for (std::int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(problem.variables()[i].lower, before.variables()[i].lower);
        EXPECT_EQ(problem.variables()[i].upper, before.variables()[i].upper);
    }
}

TEST_P(BranchBoundTrace, BranchesOnTheMostFractionalVariableLowestIndexFirst) {
    struct Case {
        std::vector<Var> vars;
        const char* line;
    };
    const std::vector<Case> cases{
        {{{INT, 0, 1.5, 1}, {INT, 0, 2.5, 1}}, "Node 1: Branching on x0 = 1.5\n"},
        {{{INT, 0, 1.25, 1}, {INT, 0, 2.5, 1}}, "Node 1: Branching on x1 = 2.5\n"},
        {{{INT, 0, 1.4999999, 1}, {INT, 0, 2.5, 1}}, "Node 1: Branching on x1 = 2.5\n"},
        {{{INT, 0, 2.5, 1}, {INT, 0, 1.75, 1}}, "Node 1: Branching on x0 = 2.5\n"},
        // round() takes halves away from zero: -1.5 is as fractional as 2.5.
        {{{INT, -3, -1.5, 1}, {INT, 0, 2.5, 1}}, "Node 1: Branching on x0 = -1.5\n"},
        {{{CONT, 0, 0.5, 1}, {BIN, 0, 0.25, 1}}, "Node 1: Branching on x1 = 0.25\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SearchSettings settings;
        settings.verbose = true;
        const std::string trace = trace_of(mip("b", MAX, c.vars), settings);
        const std::size_t first = trace.find("Branching on");
        ASSERT_NE(first, std::string::npos) << trace;
        EXPECT_EQ(trace.substr(trace.rfind('\n', first) + 1, std::string(c.line).size()), c.line);
    }
}

TEST_P(BranchBoundTrace, WritesEveryLine) {
    struct Case {
        const char* what;
        Problem problem;
        bool verbose;
        bool lp_verbose;
        std::int32_t node_limit;
        std::string trace;
    };
    const std::string five_nodes_summary =
        "Problem Name: trace\n"
        "Objective Type: Maximize\n"
        "Number of Variables: 2\n"
        "Number of Constraints: 1\n"
        " - Continuous Variables: 1\n"
        " - Integer Variables: 1\n"
        " - Binary Variables: 0\n";
    const std::string root_summary =
        "Problem Name: root\n"
        "Objective Type: Maximize\n"
        "Number of Variables: 2\n"
        "Number of Constraints: 0\n"
        " - Continuous Variables: 0\n"
        " - Integer Variables: 1\n"
        " - Binary Variables: 1\n";
    // The BINARY variable shows the bounds the search gives it.
    const std::string root_lp =
        "------- Solving LP Relaxation -------\n"
        "Variables and bounds:\n"
        "  x0: [0, 3], coeff=2\n"
        "  x1: [0, 1], coeff=1\n"
        "Initial solution: [3.00, 1.00]\n"
        "Final LP solution: [3.000, 1.000]\n"
        "LP objective: 7\n";
    const std::vector<Case> cases{
        {"branching", five_nodes(), true, false, 100000,
         banner(five_nodes_summary) +
             "Node 1 at depth 0: LP obj = 2.5\n"
             "Node 1: Branching on x0 = 1.75\n"
             "Node 1: Created 2 children (depths 1, 1)\n"
             "Node 2 at depth 1: LP obj = 2.5\n"
             "Node 2: Branching on x0 = 0.75\n"
             "Node 2: Created 2 children (depths 2, 2)\n"
             "Node 3 at depth 2: LP obj = 2\n"
             "Node 3: New integer solution found! Objective: 2 [0, 2]\n"
             "Node 4 at depth 2: LP obj = 2.5\n"
             "Node 4: New integer solution found! Objective: 2.5 [1, 1.5]\n"
             "Node 5 at depth 1: LP obj = 2.5\n"
             "Node 5: Bound 2.5 pruned (current best: 2.5)\n" +
             closing(5, 1,
                     "Solution Status: Optimal\n"
                     "Objective Value: 2.5\n"
                     "Solve Time: T seconds\n"
                     "Iterations: 5\n"
                     "Variable Values:\n"
                     " - Variable 0: 1\n"
                     " - Variable 1: 1.5\n")},
        {"infeasible root", mip("bad", MIN, {{INT, 5, 1, 1}, {INT, 0, 2, 1}}), true, false, 100000,
         banner("Problem Name: bad\n"
                "Objective Type: Minimize\n"
                "Number of Variables: 2\n"
                "Number of Constraints: 0\n"
                " - Continuous Variables: 0\n"
                " - Integer Variables: 2\n"
                " - Binary Variables: 0\n") +
             "Node 1: LP infeasible, pruned\n" +
             closing(1, 1,
                     "Solution Status: Infeasible\n"
                     "Objective Value: inf\n"
                     "Solve Time: T seconds\n"
                     "Iterations: 1\n"
                     "Variable Values:\n")},
        // Numbers after the LP's vector lines are back in the default format.
        {"with the LP trace", integral_root(), true, true, 100000,
         banner(root_summary) + root_lp +
             "Node 1 at depth 0: LP obj = 7\n"
             "Node 1: New integer solution found! Objective: 7 [3, 1]\n" +
             closing(1, 0,
                     "Solution Status: Optimal\n"
                     "Objective Value: 7\n"
                     "Solve Time: T seconds\n"
                     "Iterations: 1\n"
                     "Variable Values:\n"
                     " - Variable 0: 3\n"
                     " - Variable 1: 1\n")},
        {"the LP trace alone", integral_root(), false, true, 100000, root_lp},
        {"node limit 0", integral_root(), true, true, 0,
         banner(root_summary) + closing(0, 0,
                                        "Solution Status: Iteration Limit Reached\n"
                                        "Objective Value: -inf\n"
                                        "Solve Time: T seconds\n"
                                        "Iterations: 0\n"
                                        "Variable Values:\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchSettings settings;
        settings.node_limit = c.node_limit;
        settings.verbose = c.verbose;
        settings.lp_verbose = c.lp_verbose;
        EXPECT_EQ(trace_of(c.problem, settings), c.trace);
    }
}

TEST_P(BranchBoundTrace, WritesProgressEveryTenNodesBeforeTheLpCall) {
    SearchSettings settings;
    settings.verbose = true;
    settings.lp_verbose = true;
    Solution result(0);
    const std::string trace = trace_of(dive(10), settings, &result);
    EXPECT_EQ(result.iterations, 21);

    std::size_t count = 0;
    for (std::size_t at = trace.find("Processed "); at != std::string::npos;
         at = trace.find("Processed ", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 2u);
    // Node 10 is the last branching of the dive, node 20 the up child of node 2.
    EXPECT_NE(trace.find("Processed 10 nodes, best: -inf\n"
                         "------- Solving LP Relaxation -------\n"
                         "Variables and bounds:\n"),
              std::string::npos);
    EXPECT_NE(trace.find("Node 10 at depth 9: LP obj = 10.5\n"), std::string::npos);
    EXPECT_NE(trace.find("Processed 20 nodes, best: 10\n"
                         "------- Solving LP Relaxation -------\n"),
              std::string::npos);
    EXPECT_NE(trace.find("Node 20: LP infeasible, pruned\n"), std::string::npos);
}
