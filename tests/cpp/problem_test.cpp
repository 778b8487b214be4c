#include <gtest/gtest.h>

#include "brevantis/problem.h"

using namespace Brevantis;

TEST(Problem, HandsOutIndicesDensely) {
    Problem problem("p", ObjectiveType::MAXIMIZE);
    EXPECT_EQ(problem.add_variable("x"), 0);
    EXPECT_EQ(problem.add_variable("y", VariableType::INTEGER), 1);
    EXPECT_EQ(problem.add_constraint("c", ConstraintType::LESS_EQUAL, 1.0), 0);
}
