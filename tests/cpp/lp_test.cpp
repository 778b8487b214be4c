// The exact LP on hand-worked models: every bound shape and row sense, the
// proofs of infeasibility and unboundedness, a degenerate model that makes
// a textbook simplex cycle, warm starts, the safe bound, and bad input.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "brevantis_lp/model.h"
#include "brevantis_lp/solver.h"
#include "lp_checks.h"

namespace {

using namespace Brevantis::Lp;
using Checks::dense;
constexpr double inf = kInfinity;

// An optimal answer: feasible, its objective and reduced costs consistent,
// each reduced cost's sign allowed by where the column stands, and the safe
// bound at most the objective and close to it where it exists.
void expect_optimal(const Solver& solver, double objective) {
    const Model& model = solver.model();
    ASSERT_EQ(solver.status(), Status::Optimal);
    EXPECT_NEAR(solver.objective(), objective, 1e-9 * (1.0 + std::fabs(objective)));
    EXPECT_EQ(Checks::point_violation(model, solver.col_values(), 1e-9), "");
    for (int j = 0; j < model.num_cols; ++j) {
        const double d = solver.reduced_costs()[j], x = solver.col_values()[j];
        if (d > 1e-7) EXPECT_NEAR(x, model.col_lower[j], 1e-9) << "column " << j;
        if (d < -1e-7) EXPECT_NEAR(x, model.col_upper[j], 1e-9) << "column " << j;
    }
    const double bound = solver.safe_bound();
    if (!std::isnan(bound)) {
        EXPECT_LE(bound, solver.objective());
        EXPECT_NEAR(bound, objective, 1e-6 * (1.0 + std::fabs(objective)));
    }
}

TEST(Lp, SolvesTheTwoVariableModelAtItsVertex) {
    // min -x - 2y, x + y <= 4, -2 <= x - y <= 2, 0 <= x, y <= 10: -7 at (1, 3).
    Solver solver(dense({-1, -2}, {0, 0}, {10, 10}, {{1, 1}, {1, -1}}, {-inf, -2}, {4, 2}));
    solver.solve();
    expect_optimal(solver, -7.0);
    EXPECT_NEAR(solver.col_values()[0], 1.0, 1e-12);
    EXPECT_NEAR(solver.col_values()[1], 3.0, 1e-12);
    // Both rows bind at their upper-side (x + y) and lower side (x - y).
    EXPECT_NEAR(solver.row_duals()[0], -1.5, 1e-12);
    EXPECT_NEAR(solver.row_duals()[1], 0.5, 1e-12);
}

struct Shaped {
    const char* name;
    double lower, upper, cost;  // of column x, in min cost x + y with x + y in [rl, ru]
    double row_lower, row_upper;
    double optimum;
};

// One column of each bound shape against one row of each sense.
class BoundShapes : public ::testing::TestWithParam<Shaped> {};

TEST_P(BoundShapes, ReachTheHandWorkedOptimum) {
    const Shaped& c = GetParam();
    // y in [0, 5] with cost 1; x as the case says; rows: x + y in range, x - y >= -20.
    Solver solver(dense({c.cost, 1.0}, {c.lower, 0.0}, {c.upper, 5.0}, {{1, 1}, {1, -1}},
                        {c.row_lower, -20.0}, {c.row_upper, inf}));
    solver.solve();
    expect_optimal(solver, c.optimum);
}

INSTANTIATE_TEST_SUITE_P(
    Lp, BoundShapes,
    ::testing::Values(
        //                 lower upper cost  row range    optimum
        Shaped{"boxed_at_upper", 0, 3, -1, -inf, 10, -3},        // x = 3, y = 0
        Shaped{"boxed_row_ge", 0, 3, 2, 4, inf, 4},              // x = 0, y = 4
        Shaped{"lower_only", -2, inf, 1, -inf, 10, -2},          // x = -2, y = 0
        Shaped{"upper_only", -inf, 4, -1, -inf, 10, -4},         // x = 4
        Shaped{"upper_only_row_binds", -inf, 40, -1, -inf, 10, -10},  // x = 10, y = 0
        Shaped{"free_equality", -inf, inf, 2, 3, 3, 1},          // y = 5, x = -2
        Shaped{"free_ranged", -inf, inf, 0.5, 1, 2, 0.5},        // x + y in [1,2], cost .5x + y: x = 1, y = 0
        Shaped{"fixed", 2, 2, 3, -inf, inf, 6},                  // x = 2, free row
        Shaped{"negative_box", -5, -1, 1, -inf, inf, -5}),       // x = -5
    [](const auto& info) { return std::string(info.param.name); });

TEST(Lp, ProvesInfeasibilityWithAFarkasRay) {
    const std::vector<Model> models = {
        // x + y >= 5 with x, y in [0, 2].
        dense({1, 1}, {0, 0}, {2, 2}, {{1, 1}}, {5}, {inf}),
        // x - y >= 1 and y - x >= 1, free columns (the primal phase's proof).
        dense({1, -1}, {-inf, -inf}, {inf, inf}, {{1, -1}, {-1, 1}}, {1, 1}, {inf, inf}),
        // An empty row whose range leaves out 0.
        dense({1}, {0}, {1}, {{0}}, {1}, {2}),
        // Equalities that contradict each other.
        dense({0, 0, 0}, {0, 0, 0}, {inf, inf, inf}, {{1, 1, 0}, {0, 1, 1}, {1, 2, 1}}, {1, 1, 3}, {1, 1, 3}),
    };
    for (std::size_t t = 0; t < models.size(); ++t) {
        Solver solver(models[t]);
        EXPECT_EQ(solver.solve(), Status::Infeasible) << "model " << t;
        EXPECT_EQ(Checks::farkas_violation(models[t], solver.farkas()), "") << "model " << t;
    }
}

TEST(Lp, ProvesUnboundednessWithARay) {
    const std::vector<Model> models = {
        // min -x - y, x - y <= 1, x, y >= 0.
        dense({-1, -1}, {0, 0}, {inf, inf}, {{1, -1}}, {-inf}, {1}),
        // A free column with a cost and no row.
        dense({1}, {-inf}, {inf}, {}, {}, {}),
        // min x, x <= 3 (lower side free), through a row.
        dense({1, 0}, {-inf, 0}, {3, 1}, {{1, 1}}, {-inf}, {4}),
    };
    for (std::size_t t = 0; t < models.size(); ++t) {
        Solver solver(models[t]);
        EXPECT_EQ(solver.solve(), Status::Unbounded) << "model " << t;
        EXPECT_EQ(Checks::ray_violation(models[t], solver.ray(), 1e-9), "") << "model " << t;
    }
}

TEST(Lp, EndsOnBealesCyclingExample) {
    // Beale's example, on which Dantzig's rule with the lowest-index tie
    // break cycles: min -3/4 x4 + 20 x5 - 1/2 x6 + 6 x7, -5/4 at (1, 0, 1, 0).
    Model model = dense({-0.75, 20, -0.5, 6}, {0, 0, 0, 0}, {inf, inf, inf, inf},
                        {{0.25, -8, -1, 9}, {0.5, -12, -0.5, 3}, {0, 0, 1, 0}}, {-inf, -inf, -inf},
                        {0, 0, 1});
    for (bool perturb : {true, false}) {
        Options options;
        options.perturb = perturb;
        Solver solver(model, options);
        Limits limits;
        limits.iterations = 1000;
        solver.solve(limits);
        expect_optimal(solver, -1.25);
    }
}

// A random model with boxed columns and rows of every sense.
Model random_model(std::mt19937& rng, int n, int m) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<std::vector<double>> rows(m, std::vector<double>(n, 0.0));
    for (auto& row : rows)
        for (double& a : row)
            if (unit(rng) > 0.3) a = std::round(unit(rng) * 9);
    std::vector<double> cost(n), lower(n), upper(n), rl(m), ru(m);
    for (int j = 0; j < n; ++j) {
        cost[j] = std::round(unit(rng) * 10);
        lower[j] = std::round(unit(rng) * 3) - 3;
        upper[j] = lower[j] + std::round((unit(rng) + 1) * 4);
    }
    for (int i = 0; i < m; ++i) {
        const double centre = std::round(unit(rng) * 5);
        const int sense = static_cast<int>(rng() % 3);
        rl[i] = sense == 1 ? -inf : centre - (sense == 2 ? 0.0 : 2.0);
        ru[i] = sense == 0 ? inf : centre + (sense == 2 ? 0.0 : 2.0);
    }
    return dense(cost, lower, upper, rows, rl, ru);
}

TEST(Lp, WarmStartAfterBoundChangesMatchesAColdSolve) {
    std::mt19937 rng(7);
    int compared = 0;
    for (int trial = 0; trial < 60; ++trial) {
        Model model = random_model(rng, 8, 5);
        Solver warm(model);
        if (warm.solve() != Status::Optimal) continue;
        // Tighten columns the way branching does, in turn, each on the last.
        for (int step = 0; step < 4; ++step) {
            const int j = static_cast<int>(rng() % 8);
            const double x = warm.col_values()[j];
            const bool down = rng() % 2 == 0;
            const double lower = down ? model.col_lower[j] : std::ceil(x + 0.5);
            const double upper = down ? std::floor(x - 0.5) : model.col_upper[j];
            if (lower > upper) continue;
            model.col_lower[j] = lower;
            model.col_upper[j] = upper;
            warm.set_col_bounds(j, lower, upper);
            const Status status = warm.solve();
            Solver cold(model);
            ASSERT_EQ(status, cold.solve()) << "trial " << trial << " step " << step;
            if (status != Status::Optimal) {
                EXPECT_EQ(Checks::farkas_violation(model, warm.farkas()), "");
                break;
            }
            EXPECT_NEAR(warm.objective(), cold.objective(), 1e-9 * (1 + std::fabs(cold.objective())));
            EXPECT_EQ(Checks::point_violation(model, warm.col_values(), 1e-9), "");
            ++compared;
        }
    }
    EXPECT_GT(compared, 15);
}

TEST(Lp, TakesABasisFromOutside) {
    Model model = dense({-1, -2}, {0, 0}, {10, 10}, {{1, 1}, {1, -1}}, {-inf, -2}, {4, 2});
    Solver first(model);
    first.solve();
    Solver second(model);
    second.set_basis(first.basis());
    second.solve();
    expect_optimal(second, -7.0);
    EXPECT_EQ(second.iterations(), 0);
    Basis wrong = first.basis();
    wrong.rows.pop_back();
    EXPECT_THROW(second.set_basis(wrong), std::invalid_argument);
    // A singular basis (both columns basic twice over a dependent pair) is repaired.
    Model pair = dense({1, 1}, {0, 0}, {1, 1}, {{1, 1}, {2, 2}}, {1, -inf}, {inf, 4});
    Solver repaired(pair);
    repaired.set_basis({{BasisStatus::Basic, BasisStatus::Basic}, {BasisStatus::AtLower, BasisStatus::AtLower}});
    repaired.solve();
    expect_optimal(repaired, 1.0);
}

TEST(Lp, KeepsItsLimits) {
    std::mt19937 rng(3);
    Model model = random_model(rng, 30, 20);
    Solver solver(model);
    Limits limits;
    limits.iterations = 0;
    EXPECT_EQ(solver.solve(limits), Status::IterationLimit);
    std::atomic<bool> stop{true};
    limits = Limits{};
    limits.stop = &stop;
    EXPECT_EQ(solver.solve(limits), Status::Interrupted);
    limits = Limits{};
    limits.seconds = 0.0;
    EXPECT_EQ(solver.solve(limits), Status::TimeLimit);
}

TEST(Lp, SolvesModelsWithoutColumnsOrRows) {
    Solver no_rows(dense({1, -1}, {0, -3}, {2, 5}, {}, {}, {}));
    no_rows.solve();
    expect_optimal(no_rows, -5.0);
    Solver no_columns(dense({}, {}, {}, {{}, {}}, {-1, -inf}, {1, 0}));
    no_columns.solve();
    expect_optimal(no_columns, 0.0);
    Solver nothing(dense({}, {}, {}, {}, {}, {}));
    nothing.solve();
    expect_optimal(nothing, 0.0);
}

TEST(Lp, SafeBoundNeedsAFiniteBoundWhereTheReducedCostPoints) {
    // min x, x >= 1 through a row, x free: y = 1 gives exactly 1; y = 0.5
    // leaves reduced cost 0.5 on a column with no lower bound.
    Model model = dense({1}, {-inf}, {inf}, {{1}}, {1}, {inf});
    EXPECT_NEAR(safe_objective_bound(model, {1.0}), 1.0, 1e-12);
    EXPECT_LE(safe_objective_bound(model, {1.0}), 1.0);
    EXPECT_TRUE(std::isnan(safe_objective_bound(model, {0.5})));
    model.col_lower = {0.0};
    EXPECT_LE(safe_objective_bound(model, {0.5}), 0.5);  // 0.5 * 1 + 0.5 * 0
    // A dual on a row side that does not exist gives no bound.
    EXPECT_TRUE(std::isnan(safe_objective_bound(model, {-1.0})));
}

// As CVXPY hands a model over: every column free, x >= 0 written as rows,
// the data not small integers. The duals leave each reduced cost at
// rounding noise on a column with no bound of its own; the bound comes from
// what the rows imply, and degenerate vertices (x0 has zeros) are common.
TEST(Lp, SafeBoundHoldsWhereTheRowsBoundFreeColumns) {
    std::mt19937 rng(7);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int bounded = 0, optimal = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 4 + static_cast<int>(rng() % 6), m = 2 + static_cast<int>(rng() % 4);
        std::vector<std::vector<double>> rows(m + n, std::vector<double>(n, 0.0));
        std::vector<double> x0(n), cost(n), rl(m + n, -inf), ru(m + n, 0.0);
        for (int j = 0; j < n; ++j) {
            x0[j] = unit(rng) < 0.6 ? std::fabs(normal(rng)) : 0.0;
            cost[j] = normal(rng);
            rows[m + j][j] = -1.0;
        }
        for (int i = 0; i < m; ++i) {
            double b = 0.0;
            for (int j = 0; j < n; ++j) b += (rows[i][j] = normal(rng)) * x0[j];
            rl[i] = ru[i] = b;
        }
        Solver solver(dense(cost, std::vector<double>(n, -inf), std::vector<double>(n, inf), rows, rl, ru));
        if (solver.solve() != Status::Optimal) continue;
        ++optimal;
        const double bound = solver.safe_bound();
        if (std::isnan(bound)) continue;
        ++bounded;
        EXPECT_LE(bound, solver.objective()) << "trial " << trial;
        EXPECT_NEAR(bound, solver.objective(), 1e-9 * (1.0 + std::fabs(solver.objective()))) << "trial " << trial;
    }
    EXPECT_GT(optimal, 50);
    EXPECT_EQ(bounded, optimal);
}

// max sum(y), A y <= b with A > 0, y <= 1 (rows, y free), and beside it
// columns that no row but z >= 0 holds, at zero cost, with z0 + z1 >= 10
// and z2 >= 1 held exactly: their duals are zero on a degenerate vertex,
// and a step of the basic duals alone carries them across zero.
TEST(Lp, SafeBoundHoldsOnADegenerateVertex) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int ny = 12, nz = 6, n = ny + nz;
    std::vector<std::vector<double>> rows;
    std::vector<double> rl, ru, cost(n, 0.0);
    for (int i = 0; i < ny; ++i) {
        std::vector<double> row(n, 0.0);
        for (int j = 0; j < ny; ++j) row[j] = unit(rng);
        rows.push_back(row);
        rl.push_back(-inf), ru.push_back(unit(rng));
    }
    for (int j = 0; j < ny; ++j) {
        std::vector<double> row(n, 0.0);
        row[j] = 1.0;
        rows.push_back(row);
        rl.push_back(-inf), ru.push_back(1.0);
        cost[j] = -1.0;
    }
    for (int j = ny; j < n; ++j) {
        std::vector<double> row(n, 0.0);
        row[j] = -1.0;
        rows.push_back(row);
        rl.push_back(-inf), ru.push_back(0.0);
    }
    std::vector<double> both(n, 0.0), third(n, 0.0);
    both[ny] = both[ny + 1] = -1.0;
    third[ny + 2] = -1.0;
    rows.push_back(both), rl.push_back(-inf), ru.push_back(-10.0);
    rows.push_back(third), rl.push_back(-inf), ru.push_back(-1.0);
    Solver solver(dense(cost, std::vector<double>(n, -inf), std::vector<double>(n, inf), rows, rl, ru));
    ASSERT_EQ(solver.solve(), Status::Optimal);
    const double bound = solver.safe_bound();
    ASSERT_FALSE(std::isnan(bound));
    EXPECT_LE(bound, solver.objective());
    EXPECT_NEAR(bound, solver.objective(), 1e-9 * (1.0 + std::fabs(solver.objective())));
}

TEST(Lp, RefusesBadInputNamingWhere) {
    const Model good = dense({1, 1}, {0, 0}, {1, 1}, {{1, 1}}, {0}, {1});
    struct Bad {
        const char* expected;
        void (*spoil)(Model&);
    };
    const Bad cases[] = {
        {"column 1 has coefficient nan", [](Model& m) { m.value[1] = NAN; }},
        {"column 0 has coefficient inf", [](Model& m) { m.value[0] = INFINITY; }},
        {"column 0 has coefficient 1e+300", [](Model& m) { m.value[0] = 1e300; }},
        {"column 1 has cost nan", [](Model& m) { m.cost[1] = NAN; }},
        {"column 0 has a NaN bound", [](Model& m) { m.col_upper[0] = NAN; }},
        {"row 0 has lower bound 2 above its upper bound 1", [](Model& m) { m.row_lower[0] = 2; }},
        {"column 1 has an infinite lower bound", [](Model& m) { m.col_lower[1] = m.col_upper[1] = 1e300; }},
        {"col_start has 2 entries, not 3", [](Model& m) { m.col_start.pop_back(); }},
        {"column 0 names row 3", [](Model& m) { m.row_index[0] = 3; }},
        {"rows; the LP serves at most", [](Model& m) {
             m.num_rows = kMaxRows + 1;
             m.row_lower.assign(m.num_rows, 0);
             m.row_upper.assign(m.num_rows, 0);
         }},
    };
    for (const Bad& bad : cases) {
        Model model = good;
        bad.spoil(model);
        try {
            Solver solver(model);
            ADD_FAILURE() << "accepted: " << bad.expected;
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(bad.expected), std::string::npos) << error.what();
        }
    }
    // Bounds of 1e300 on the far side are read as infinite, not refused.
    Model wide = good;
    wide.col_upper = {1e300, 1e30};
    Solver solver(wide);
    EXPECT_EQ(solver.col_upper(0), inf);
    EXPECT_THROW(solver.set_col_bounds(0, 2, 1), std::invalid_argument);
    EXPECT_THROW(solver.set_col_bounds(5, 0, 1), std::invalid_argument);
    EXPECT_THROW(Model::from_triplets(1, 1, {0}, {1}, {1.0}), std::invalid_argument);
}

}  // namespace
