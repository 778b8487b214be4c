#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <iostream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "both_implementations.h"
#include "brevantis/solvers.h"
#include "capture_stdout.h"

using namespace Brevantis;
using brevantis_test::CaptureStdout;
using brevantis_test::Implementation;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr ObjectiveType MAX = ObjectiveType::MAXIMIZE;
constexpr ObjectiveType MIN = ObjectiveType::MINIMIZE;
constexpr ConstraintType LE = ConstraintType::LESS_EQUAL;
constexpr ConstraintType GE = ConstraintType::GREATER_EQUAL;
constexpr ConstraintType EQ = ConstraintType::EQUAL;

struct Var {
    double lower, upper, coeff;
};

struct Row {
    const char* name;
    ConstraintType type;
    double rhs;
    std::vector<std::pair<std::int32_t, double>> terms;
};

Problem lp_problem(ObjectiveType sense, const std::vector<Var>& vars,
                   const std::vector<Row>& rows = {}) {
    Problem problem("lp", sense);
    for (const Var& v : vars) {
        const std::int32_t i = problem.add_variable("v");
        problem.set_variable_bounds(i, v.lower, v.upper);
        problem.set_objective_coefficient(i, v.coeff);
    }
    for (const Row& row : rows) {
        const std::int32_t j = problem.add_constraint(row.name, row.type, row.rhs);
        for (const auto& [k, a] : row.terms) problem.add_constraint_coefficient(j, k, a);
    }
    return problem;
}

// Each test holds the library's relaxation and the reference's.
class LpRelaxation : public testing::TestWithParam<Implementation> {
protected:
    LpResult solve(const Problem& problem, bool verbose = false) const {
        return brevantis_test::relax_with(GetParam(), problem, verbose);
    }
};
using LpRelaxationTrace = LpRelaxation;

}  // namespace

INSTANTIATE_TEST_SUITE_P(, LpRelaxation, brevantis_test::kBothImplementations,
                         brevantis_test::implementation_name);
INSTANTIATE_TEST_SUITE_P(, LpRelaxationTrace, brevantis_test::kBothImplementations,
                         brevantis_test::implementation_name);

TEST_P(LpRelaxation, InitialPointTakesTheBoundThatFavoursTheObjective) {
    struct Case {
        ObjectiveType sense;
        double lower, upper, coeff;
        double expected;
    };
    const std::vector<Case> cases{
        {MAX, 0, 10, 3, 10},
        {MAX, 0, 10, -3, 0},
        {MAX, 0, 10, 0, 0},  // zero: lower when maximising...
        {MIN, 0, 10, 3, 0},
        {MIN, 0, 10, -3, 10},
        {MIN, 0, 10, 0, 10},  // ...upper when minimising
        {MAX, -kInf, kInf, 1, 100},
        {MAX, -kInf, kInf, 0, 0},
        {MIN, -kInf, kInf, 0, 100},
        {MIN, -kInf, kInf, 1, 0},
        // Guards that the stand-in for an infinite bound stays within the other bound.
        {MAX, 200, kInf, 1, 200},
        {MAX, 50, kInf, 1, 100},
        {MIN, -kInf, -50, 1, -50},
        {MIN, -kInf, 50, 1, 0},
        // A direction that is neither value minimises here.
        {static_cast<ObjectiveType>(2), 0, 10, 1, 0},
        {static_cast<ObjectiveType>(-1), 0, 10, -1, 10},
        // Bounds closer than 1e-9 fix the variable at lower, even slightly inverted.
        {MAX, 3, 3 + 5e-10, 1, 3},
        {MAX, 1 + 5e-10, 1, 1, 1 + 5e-10},
        {MAX, 0, 2e-9, 1, 2e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.sense == MAX ? "max" : "min") << " [" << c.lower
                                        << ", " << c.upper << "] coeff " << c.coeff);
        const LpResult result = solve(lp_problem(c.sense, {{c.lower, c.upper, c.coeff}}));
        EXPECT_FALSE(result.infeasible);
        EXPECT_EQ(result.values, std::vector<double>{c.expected});
        EXPECT_EQ(result.objective, c.coeff * c.expected);
    }
}

TEST_P(LpRelaxation, InvertedBoundsBeyond1e9AreInfeasible) {
    const LpResult result = solve(lp_problem(MAX, {{0, 10, 1}, {1 + 2e-9, 1, 1}}));
    EXPECT_TRUE(result.infeasible);
    EXPECT_EQ(result.values, (std::vector<double>{0, 0}));
}

TEST_P(LpRelaxation, RepairsByProportionalShiftsWithinBounds) {
    struct Case {
        const char* what;
        Problem problem;
        std::vector<double> values;
        double objective;
    };
    // Rows can name a variable before it exists; keys that name no variable add nothing.
    Problem early_key("lp", MAX);
    early_key.add_constraint("c", LE, 5);
    early_key.add_constraint_coefficient(0, 1, 1);
    early_key.add_constraint_coefficient(0, 7, 1000);
    early_key.add_constraint_coefficient(0, -1, 1000);
    for (int i = 0; i < 2; ++i) {
        early_key.add_variable("v");
        early_key.set_variable_bounds(i, 0, 10);
        early_key.set_objective_coefficient(i, 1);
    }
    // clang-format off
    const std::vector<Case> cases{
        // lhs -10, delta 16 split 3:1 over the two variables, each in its own direction.
        {"greater-equal, mixed signs",
         lp_problem(MIN, {{0, 10, 1}, {-10, 10, -1}}, {{"ge", GE, 6, {{0, 3}, {1, -1}}}}),
         {4, 6}, -2},
        // x1 is clamped at its upper bound in the first pass; the second moves only x0.
        {"greater-equal, clamped",
         lp_problem(MIN, {{0, 10, 1}, {0, 1, 1}}, {{"ge", GE, 6, {{0, 1}, {1, 1}}}}), {5, 1}, 6},
        // x1 is clamped at 0 in the first pass; the second pass moves only x0.
        {"equal, clamped",
         lp_problem(MAX, {{0, 10, 1}, {0, 1, 1}}, {{"eq", EQ, 3, {{0, 1}, {1, 1}}}}), {3, 0}, 3},
        {"equal, upward",
         lp_problem(MIN, {{0, 10, 1}, {0, 10, 2}}, {{"eq", EQ, 6, {{0, 1}, {1, 3}}}}), {1.5, 1.5},
         4.5},
        {"keys outside the variable list", early_key, {10, 5}, 15},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LpResult result = solve(c.problem);
        EXPECT_FALSE(result.infeasible);
        EXPECT_EQ(result.values, c.values);
        EXPECT_EQ(result.objective, c.objective);
    }
}

// Guards the 1e-6 rule on each side, and that a point still violating a
// constraint after twenty passes is never accepted however small the violation.
TEST_P(LpRelaxation, ViolationThresholdsAreStrict) {
    struct Case {
        ConstraintType type;
        double rhs, value;
        bool violated;
    };
    // clang-format off
    const std::vector<Case> cases{
        {LE, 0, 1e-6, false}, {LE, 0, 2e-6, true},  {LE, 1, 1 + 1e-6, false},
        {GE, 0, -1e-6, false}, {GE, 0, -2e-6, true}, {GE, 1, 1 - 1e-6, false},
        {EQ, 0, 1e-6, false},  {EQ, 0, -1e-6, false}, {EQ, 0, 2e-6, true},
        {EQ, 0, -2e-6, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(c.type) << " rhs " << c.rhs << " value " << c.value);
        // A fixed variable never moves, so the row keeps its violation.
        const Problem problem =
            lp_problem(MAX, {{c.value, c.value, 1}}, {{"c", c.type, c.rhs, {{0, 1}}}});
        CaptureStdout capture;
        const LpResult result = solve(problem, true);
        EXPECT_EQ(result.infeasible, c.violated);
        EXPECT_EQ(capture.text().find("Constraint c: ") != std::string::npos, c.violated);
    }
}

TEST_P(LpRelaxationTrace, WritesEveryLine) {
    struct Case {
        const char* what;
        Problem problem;
        std::string trace;
        bool infeasible;
        std::vector<double> values;
    };
    // clang-format off
    const std::vector<Case> cases{
        {"empty problem", lp_problem(MAX, {}),
         "Variables and bounds:\n"
         "Initial solution: []\n"
         "Final LP solution: []\n"
         "LP objective: 0\n",
         false, {}},
        {"first inverted bound ends the step",
         lp_problem(MAX, {{0, 10, 2}, {3, 3, 1}, {5, 1, 0}, {2, 1, 0}}),
         "Variables and bounds:\n"
         "  x0: [0, 10], coeff=2\n"
         "  x1: [3, 3], coeff=1\n"
         "  x2: [5, 1], coeff=0\n"
         "  x3: [2, 1], coeff=0\n"
         "Variable x2 has infeasible bounds: [5, 1]\n",
         true, {0, 0, 0, 0}},
        // Vector lines in fixed notation, everything after them in the default format.
        {"no constraints",
         lp_problem(MAX, {{0, 1.0 / 3, 1}, {-kInf, kInf, 0.5}, {2.5, 2.5, -2}, {200, kInf, 1},
                          {-kInf, -50, -1}}),
         "Variables and bounds:\n"
         "  x0: [0, 0.333333], coeff=1\n"
         "  x1: [-inf, inf], coeff=0.5\n"
         "  x2: [2.5, 2.5], coeff=-2\n"
         "  x3: [200, inf], coeff=1\n"
         "  x4: [-inf, -50], coeff=-1\n"
         "  x2 is fixed to 2.5\n"
         "Initial solution: [0.33, 100.00, 2.50, 200.00, -50.00]\n"
         "Final LP solution: [0.333, 100.000, 2.500, 200.000, -50.000]\n"
         "LP objective: 295.333\n",
         false, {1.0 / 3, 100, 2.5, 200, -50}},
        {"clean first pass", lp_problem(MIN, {{1, 4, 1}}, {{"cap", LE, 2, {{0, 1}}}}),
         "Variables and bounds:\n"
         "  x0: [1, 4], coeff=1\n"
         "Initial solution: [1.00]\n"
         "Final LP solution: [1.000]\n"
         "LP objective: 1\n",
         false, {1}},
        {"clean second pass",
         lp_problem(MAX, {{0, 10, 1}, {0, 10, 1}}, {{"cap", LE, 4, {{0, 1}, {1, 1}}}}),
         "Variables and bounds:\n"
         "  x0: [0, 10], coeff=1\n"
         "  x1: [0, 10], coeff=1\n"
         "Initial solution: [10.00, 10.00]\n"
         "Constraint cap: 20 vs 4 (violation: 16)\n"
         "Constraints satisfied after 1 adjustments\n"
         "Final LP solution: [2.000, 2.000]\n"
         "LP objective: 4\n",
         false, {2, 2}},
        // cap is violated in passes 0 and 1 (x1 stops at its lower bound 8) but named once.
        {"constraint lines in the first pass only",
         lp_problem(MAX, {{0, 10, 1}, {8, 10, 1}, {2, 2, 0.5}},
                    {{"room", LE, 100, {{0, 1}, {1, -1}}}, {"cap", LE, 10, {{0, 1}, {1, 1}}}}),
         "Variables and bounds:\n"
         "  x0: [0, 10], coeff=1\n"
         "  x1: [8, 10], coeff=1\n"
         "  x2: [2, 2], coeff=0.5\n"
         "  x2 is fixed to 2\n"
         "Initial solution: [10.00, 10.00, 2.00]\n"
         "Constraint cap: 20 vs 10 (violation: 10)\n"
         "Constraints satisfied after 2 adjustments\n"
         "Final LP solution: [2.000, 8.000, 2.000]\n"
         "LP objective: 11\n",
         false, {2, 8, 2}},
        // A zero coefficient gives no candidate: the violation of 2 never shrinks.
        {"early exit", lp_problem(MAX, {{0, 10, 1}}, {{"big", LE, -2, {{0, 0}}}}),
         "Variables and bounds:\n"
         "  x0: [0, 10], coeff=1\n"
         "Initial solution: [10.00]\n"
         "Constraint big: 0 vs -2 (violation: 2)\n"
         "Large violation persists: 2\n",
         true, {10}},
        {"a violation of exactly 1 runs all twenty passes",
         lp_problem(MAX, {{0, 10, 1}}, {{"one", LE, -1, {{0, 0}}}}),
         "Variables and bounds:\n"
         "  x0: [0, 10], coeff=1\n"
         "Initial solution: [10.00]\n"
         "Constraint one: 0 vs -1 (violation: 1)\n",
         true, {10}},
        // Guards the acceptance after twenty passes: a coefficient at 1e-9 is no
        // candidate, and a violation of 0.05 left standing makes the point infeasible.
        {"small violation left after twenty passes",
         lp_problem(MAX, {{0, 10, 1}}, {{"tiny", LE, -0.05, {{0, 1e-9}}}}),
         "Variables and bounds:\n"
         "  x0: [0, 10], coeff=1\n"
         "Initial solution: [10.00]\n"
         "Constraint tiny: 1e-08 vs -0.05 (violation: 0.05)\n",
         true, {10}},
        // Guards the same acceptance where the repair converges too slowly: c2 undoes
        // half of each correction of c1, whose violation halves every pass and is
        // still 2^-19 after the twentieth.
        {"slow convergence",
         lp_problem(MAX, {{0, 10, 1}, {0, 10, 1}},
                    {{"c1", LE, 4, {{0, 1}, {1, 1}}}, {"c2", GE, 3, {{0, 1}}}}),
         "Variables and bounds:\n"
         "  x0: [0, 10], coeff=1\n"
         "  x1: [0, 10], coeff=1\n"
         "Initial solution: [10.00, 10.00]\n"
         "Constraint c1: 20 vs 4 (violation: 16)\n"
         "Constraint c2: 2 vs 3 (violation: 1)\n",
         true, {3, 1 + std::ldexp(1.0, -19)}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureStdout capture;
        const LpResult result = solve(c.problem, true);
        EXPECT_EQ(capture.text(), c.trace);
        EXPECT_EQ(result.infeasible, c.infeasible);
        EXPECT_EQ(result.values, c.values);
        EXPECT_TRUE(result.completed);
        EXPECT_FALSE(result.unbounded);
        EXPECT_EQ(result.status_code, 1);
    }
}

// Guards that the vector lines leave std::cout's format as they found it.
TEST_P(LpRelaxationTrace, VectorLinesPutTheStreamFormatBack) {
    const Problem problem = lp_problem(MAX, {{0, 10, 1}, {0, 2.5, 1}});
    CaptureStdout capture;

    std::cout << std::scientific << std::setprecision(3);
    const std::ios_base::fmtflags flags = std::cout.flags();
    solve(problem, true);
    EXPECT_EQ(std::cout.flags(), flags);
    EXPECT_EQ(std::cout.precision(), 3);
    const std::string text = capture.text();
    EXPECT_NE(text.find("Initial solution: [10.00, 2.50]\n"
                        "Final LP solution: [10.000, 2.500]\n"
                        "LP objective: 1.250e+01\n"),
              std::string::npos)
        << text;

    std::cout.flags(std::ios_base::fmtflags{std::ios_base::dec | std::ios_base::skipws});
    std::cout.precision(6);
    solve(problem, true);
    std::cout << "after " << 0.5 << "\n";
    EXPECT_NE(capture.text().find("LP objective: 12.5\nafter 0.5\n"), std::string::npos);
}
