/*
 * Pins down what Problem does through its public calls: the indices it hands out, its defaults,
 * what it stores, how it treats bad indices, copying and the printed summary. Tests that must show
 * a model is unchanged build one with small_problem and compare it through expect_same with a
 * separately built twin. Printed text is collected by captured and compared as one whole string.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "brevantis/problem.h"
#include "capture_stdout.h"

using namespace Brevantis;
using brevantis_test::captured;

namespace {

// Infinity compares equal to itself, so unbounded ends can be checked with plain EXPECT_EQ.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Two variables, one constraint with one coefficient: enough to see a change anywhere.
Problem small_problem() {
    Problem problem("small", ObjectiveType::MAXIMIZE);
    problem.add_variable("x", VariableType::INTEGER);
    problem.add_variable("y");
    problem.set_variable_bounds(0, 0.0, 4.0);
    problem.set_objective_coefficient(0, 3.0);
    problem.add_constraint("c", ConstraintType::LESS_EQUAL, 10.0);
    // The one entry sits on y (key 1). Writing key 0 therefore adds an entry, while writing key 1
    // replaces 2.0; the copy test uses both.
    problem.add_constraint_coefficient(0, 1, 2.0);
    return problem;
}

// Compares two models field by field. Doubles must match exactly, which suits stored values that
// nothing has computed with; a NaN on both sides would count as a difference.
void expect_same(const Problem& actual, const Problem& expected) {
    EXPECT_EQ(actual.name(), expected.name());
    EXPECT_EQ(actual.objective_type(), expected.objective_type());
    // The counts are asserted, not just expected: a mismatch leaves this helper before the loops
    // index past the shorter list. It ends only the helper, and the calling test runs on.
    ASSERT_EQ(actual.num_variables(), expected.num_variables());
    ASSERT_EQ(actual.num_constraints(), expected.num_constraints());
    for (std::int32_t i = 0; i < actual.num_variables(); ++i) {
        const Variable& a = actual.variables()[i];
        const Variable& e = expected.variables()[i];
        EXPECT_EQ(a.name, e.name);
        EXPECT_EQ(a.type, e.type);
        EXPECT_EQ(a.lower, e.lower);
        EXPECT_EQ(a.upper, e.upper);
        EXPECT_EQ(a.objective_coeff, e.objective_coeff);
    }
    for (std::int32_t j = 0; j < actual.num_constraints(); ++j) {
        const Constraint& a = actual.constraints()[j];
        const Constraint& e = expected.constraints()[j];
        EXPECT_EQ(a.name, e.name);
        EXPECT_EQ(a.type, e.type);
        EXPECT_EQ(a.rhs, e.rhs);
        // Map equality compares keys and values whatever the iteration order, so two maps filled
        // in different orders still match.
        EXPECT_EQ(a.coefficients, e.coefficients);
    }
}

}  // namespace

// Mixes the two kinds of add on purpose. With one shared counter, c would get 2 after x and y
// instead of 0.
TEST(Problem, HandsOutIndicesDenselyCountingVariablesAndConstraintsApart) {
    Problem problem("p", ObjectiveType::MAXIMIZE);
    EXPECT_EQ(problem.add_variable("x"), 0);
    EXPECT_EQ(problem.add_variable("y", VariableType::INTEGER), 1);
    EXPECT_EQ(problem.add_constraint("c", ConstraintType::LESS_EQUAL, 1.0), 0);
    EXPECT_EQ(problem.add_variable("z", VariableType::BINARY), 2);
    EXPECT_EQ(problem.add_constraint("d", ConstraintType::EQUAL, 2.0), 1);
    EXPECT_EQ(problem.num_variables(), 3);
    EXPECT_EQ(problem.num_constraints(), 2);
}

TEST(Problem, NewRecordsHaveTheirDefaults) {
    Problem problem("", ObjectiveType::MINIMIZE);
    EXPECT_TRUE(problem.variables().empty());
    EXPECT_TRUE(problem.constraints().empty());

    // BINARY gets no bounds of its own: the model keeps -inf..+inf.
    problem.add_variable("b", VariableType::BINARY);
    const Variable& b = problem.variables()[0];
    EXPECT_EQ(b.name, "b");
    EXPECT_EQ(b.type, VariableType::BINARY);
    EXPECT_EQ(b.lower, -kInf);
    EXPECT_EQ(b.upper, kInf);
    EXPECT_EQ(b.objective_coeff, 0.0);

    problem.add_constraint("c", ConstraintType::GREATER_EQUAL, -2.5);
    const Constraint& c = problem.constraints()[0];
    EXPECT_EQ(c.name, "c");
    EXPECT_EQ(c.type, ConstraintType::GREATER_EQUAL);
    EXPECT_EQ(c.rhs, -2.5);
    EXPECT_TRUE(c.coefficients.empty());
}

TEST(Problem, StoresCoefficientsAndBoundsAsGiven) {
    Problem problem("p", ObjectiveType::MAXIMIZE);
    for (const char* name : {"x", "y", "z"}) problem.add_variable(name);
    problem.add_constraint("c", ConstraintType::LESS_EQUAL, 1.0);

    problem.add_constraint_coefficient(0, 0, 1.0);
    problem.add_constraint_coefficient(0, 0, 4.0);   // last call wins
    problem.add_constraint_coefficient(0, 1, 0.0);   // a zero is an entry like any other
    problem.add_constraint_coefficient(0, 7, 2.0);   // keys beyond the variable list...
    problem.add_constraint_coefficient(0, -3, 5.0);  // ...and negative keys are kept
    // Five calls leave four entries, because both writes to key 0 end in the single value 4.0.
    const std::unordered_map<std::int32_t, double> expected{
        {0, 4.0}, {1, 0.0}, {7, 2.0}, {-3, 5.0}};
    EXPECT_EQ(problem.constraints()[0].coefficients, expected);

    // A second call replaces the first: 1.0 then -6.0 must read back as -6.0, not as the sum -5.0.
    problem.set_objective_coefficient(2, 1.0);
    problem.set_objective_coefficient(2, -6.0);
    EXPECT_EQ(problem.variables()[2].objective_coeff, -6.0);

    problem.set_variable_bounds(1, 5.0, 1.0);  // inverted: stored, not corrected
    EXPECT_EQ(problem.variables()[1].lower, 5.0);
    EXPECT_EQ(problem.variables()[1].upper, 1.0);
    // Each call sets both ends, so nothing of the inverted pair 5..1 survives, and an infinite end
    // is accepted as an argument.
    problem.set_variable_bounds(1, -kInf, 2.0);
    EXPECT_EQ(problem.variables()[1].lower, -kInf);
    EXPECT_EQ(problem.variables()[1].upper, 2.0);
}

// Guards the two reported index errors: exact texts, and nothing written.
TEST(Problem, RejectsIndicesOutsideTheListsChangingNothing) {
    // The call is held as a function so that one loop can drive two different methods; what only
    // labels a failure.
    struct Case {
        const char* what;
        std::function<void(Problem&)> call;
        const char* message;
    };
    // small_problem has one constraint and two variables, so 1 and 2 are the first indices past
    // each list and -1 the last before it. The values 7, 8 and 9 occur nowhere in that model, so a
    // stray write would show.
    const std::vector<Case> cases{
        {"constraint -1", [](Problem& p) { p.add_constraint_coefficient(-1, 0, 9.0); },
         "Constraint index out of range"},
        {"constraint n", [](Problem& p) { p.add_constraint_coefficient(1, 0, 9.0); },
         "Constraint index out of range"},
        {"variable -1", [](Problem& p) { p.set_variable_bounds(-1, 7.0, 8.0); },
         "Variable index out of range"},
        {"variable n", [](Problem& p) { p.set_variable_bounds(2, 7.0, 8.0); },
         "Variable index out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Problem problem = small_problem();
        try {
            c.call(problem);
            // Records the failure without leaving the test, so the comparison below still runs. An
            // exception of another type is not caught here and fails the test by itself.
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& error) {
            // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
            EXPECT_STREQ(error.what(), c.message);
        }
        expect_same(problem, small_problem());
    }
}

// The same indices -1 and 2 that make set_variable_bounds throw are silently dropped here, so a
// caller gets no sign that the coefficient was not stored.
TEST(Problem, IgnoresObjectiveCoefficientOutsideTheList) {
    for (const std::int32_t index : {-1, 2}) {
        SCOPED_TRACE(index);
        Problem problem = small_problem();
        EXPECT_NO_THROW(problem.set_objective_coefficient(index, 9.0));
        expect_same(problem, small_problem());
    }
}

TEST(Problem, CopiesAreIndependentBothWays) {
    // Built on its own and const, so it stays a reference that edits to the other models cannot
    // reach.
    const Problem original = small_problem();

    Problem source = small_problem();
    Problem copy(source);
    // These edits touch a bound, a cost, a row's map and the length of the variable list, so
    // sharing any of them with the source would show there.
    copy.set_variable_bounds(0, -1.0, 1.0);
    copy.set_objective_coefficient(1, 5.0);
    copy.add_constraint_coefficient(0, 0, 8.0);
    copy.add_variable("extra");
    expect_same(source, original);

    // Starts with another name, the other sense and no records, so the assignment has to replace
    // everything expect_same looks at.
    Problem assigned("other", ObjectiveType::MINIMIZE);
    assigned = source;
    // Now the source is edited instead. Key 1 already holds 2.0, so this overwrites an entry the
    // assigned model also has, and a shared map would give it away.
    source.set_variable_bounds(1, 2.0, 3.0);
    source.add_constraint_coefficient(0, 1, -1.0);
    source.add_constraint("d", ConstraintType::EQUAL, 0.0);
    expect_same(assigned, original);

    // Going through a reference makes this a self-assignment, which must keep the contents; an
    // assignment that cleared its target first would lose them.
    Problem& alias = assigned;
    assigned = alias;
    expect_same(assigned, original);
}

TEST(Problem, PrintsTheSevenLineSummary) {
    struct Case {
        const char* what;
        Problem problem;
        std::string expected;
    };
    // The groups add up to 1 + 2 + 1 = 4 while the total says 5: the variable with type 7 counts
    // only in the total.
    Problem mixed("Plant plan 2", ObjectiveType::MINIMIZE);
    mixed.add_variable("a", VariableType::INTEGER);
    mixed.add_variable("b", VariableType::CONTINUOUS);
    mixed.add_variable("c", VariableType::BINARY);
    mixed.add_variable("d", VariableType::INTEGER);
    mixed.add_variable("e", static_cast<VariableType>(7));  // counted in no group
    mixed.add_constraint("c0", ConstraintType::LESS_EQUAL, 1.0);

    // An empty name still leaves the space after its colon, and a sense outside the enumerators
    // prints as Minimize.
    const std::vector<Case> cases{
        {"empty", Problem("", ObjectiveType::MAXIMIZE),
         "Problem Name: \n"
         "Objective Type: Maximize\n"
         "Number of Variables: 0\n"
         "Number of Constraints: 0\n"
         " - Continuous Variables: 0\n"
         " - Integer Variables: 0\n"
         " - Binary Variables: 0\n"},
        {"mixed", mixed,
         "Problem Name: Plant plan 2\n"
         "Objective Type: Minimize\n"
         "Number of Variables: 5\n"
         "Number of Constraints: 1\n"
         " - Continuous Variables: 1\n"
         " - Integer Variables: 2\n"
         " - Binary Variables: 1\n"},
        {"unknown sense", Problem("u", static_cast<ObjectiveType>(3)),
         "Problem Name: u\n"
         "Objective Type: Minimize\n"
         "Number of Variables: 0\n"
         "Number of Constraints: 0\n"
         " - Continuous Variables: 0\n"
         " - Integer Variables: 0\n"
         " - Binary Variables: 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole text is compared, so an extra line, a changed order or a missing final newline
        // fails too.
        EXPECT_EQ(captured([&] { c.problem.print(); }), c.expected);
    }
}
