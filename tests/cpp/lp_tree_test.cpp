// The branch-and-bound on hand-worked MILPs, on random small ones against
// enumeration of every integer point, and its limits.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <vector>

#include "brevantis_lp/model.h"
#include "brevantis_lp/solver.h"
#include "brevantis_lp/tree.h"
#include "lp_checks.h"

namespace {

using namespace Brevantis::Lp;
constexpr double inf = kInfinity;

Model dense(const std::vector<double>& cost, const std::vector<double>& lower, const std::vector<double>& upper,
            const std::vector<std::vector<double>>& rows, const std::vector<double>& rl,
            const std::vector<double>& ru) {
    std::vector<int> ri, ci;
    std::vector<double> v;
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[i].size(); ++j)
            if (rows[i][j] != 0.0) {
                ri.push_back(static_cast<int>(i));
                ci.push_back(static_cast<int>(j));
                v.push_back(rows[i][j]);
            }
    Model model = Model::from_triplets(static_cast<int>(cost.size()), static_cast<int>(rows.size()), ri, ci, v);
    model.cost = cost;
    model.col_lower = lower;
    model.col_upper = upper;
    model.row_lower = rl;
    model.row_upper = ru;
    return model;
}

TEST(LpTree, SolvesHandWorkedModels) {
    // min -x - y, 2x + 2y <= 3 (LP 1.5, integers 1), x, y in [0, 5] integer.
    TreeOptions options;
    options.integer = {1, 1};
    TreeResult r = branch_and_bound(dense({-1, -1}, {0, 0}, {5, 5}, {{2, 2}}, {-inf}, {3}), options);
    ASSERT_EQ(r.status, TreeStatus::Optimal);
    EXPECT_DOUBLE_EQ(r.objective, -1.0);
    EXPECT_LE(r.bound, r.objective);
    // 2x = 1 has no integer solution though its LP is feasible.
    options.integer = {1};
    r = branch_and_bound(dense({1}, {-10}, {10}, {{2}}, {1}, {1}), options);
    EXPECT_EQ(r.status, TreeStatus::Infeasible);
    EXPECT_FALSE(r.has_point);
    // An unbounded relaxation is said to be so.
    r = branch_and_bound(dense({-1}, {0}, {inf}, {}, {}, {}), options);
    EXPECT_EQ(r.status, TreeStatus::RelaxationUnbounded);
}

// Every integer point of a small box, for the optimum.
double enumerate(const Model& model, int n) {
    double best = inf;
    std::vector<double> x(n);
    std::vector<int> at(n);
    for (int j = 0; j < n; ++j) at[j] = static_cast<int>(model.col_lower[j]);
    for (;;) {
        for (int j = 0; j < n; ++j) x[j] = at[j];
        if (Checks::point_violation(model, x, 1e-9).empty()) {
            double objective = 0.0;
            for (int j = 0; j < n; ++j) objective += model.cost[j] * x[j];
            best = std::min(best, objective);
        }
        int j = 0;
        while (j < n && ++at[j] > model.col_upper[j]) {
            at[j] = static_cast<int>(model.col_lower[j]);
            ++j;
        }
        if (j == n) return best;
    }
}

TEST(LpTree, AgreesWithEnumerationOnRandomModels) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> coefficient(-6, 6), offset(-4, 4);
    int feasible = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 2 + static_cast<int>(rng() % 4), m = 1 + static_cast<int>(rng() % 4);
        std::vector<std::vector<double>> rows(m, std::vector<double>(n));
        for (auto& row : rows)
            for (double& a : row) a = coefficient(rng);
        std::vector<double> cost(n), lower(n), upper(n), rl(m), ru(m);
        for (int j = 0; j < n; ++j) {
            cost[j] = coefficient(rng);
            lower[j] = -static_cast<double>(rng() % 3);
            upper[j] = lower[j] + static_cast<double>(rng() % 5);
        }
        for (int i = 0; i < m; ++i) {
            const int sense = static_cast<int>(rng() % 3);
            const double b = offset(rng);
            rl[i] = sense == 0 ? -inf : b;
            ru[i] = sense == 1 ? inf : b + (sense == 2 ? 0.0 : 3.0);
        }
        Model model = dense(cost, lower, upper, rows, rl, ru);
        TreeOptions options;
        options.integer.assign(n, 1);
        const TreeResult r = branch_and_bound(model, options);
        const double best = enumerate(model, n);
        if (best == inf) {
            EXPECT_EQ(r.status, TreeStatus::Infeasible) << "trial " << trial;
            continue;
        }
        ++feasible;
        ASSERT_EQ(r.status, TreeStatus::Optimal) << "trial " << trial;
        EXPECT_NEAR(r.objective, best, 1e-9) << "trial " << trial;
        EXPECT_LE(r.bound, r.objective + 1e-9) << "trial " << trial;
        EXPECT_EQ(Checks::point_violation(model, r.x, 1e-9), "") << "trial " << trial;
    }
    EXPECT_GT(feasible, 50);
}

TEST(LpTree, KeepsItsLimitsAndTakesACutoff) {
    // A knapsack whose tree is more than a few nodes.
    std::vector<double> w = {12, 7, 11, 8, 9, 13, 5, 6, 10, 14}, p = {24, 13, 23, 15, 16, 25, 9, 11, 19, 27};
    std::vector<double> cost;
    for (double v : p) cost.push_back(-v);
    Model model = dense(cost, std::vector<double>(10, 0), std::vector<double>(10, 1), {w}, {-inf}, {40});
    TreeOptions options;
    options.integer.assign(10, 1);
    const TreeResult full = branch_and_bound(model, options);
    ASSERT_EQ(full.status, TreeStatus::Optimal);
    options.node_limit = 1;
    TreeResult r = branch_and_bound(model, options);
    EXPECT_EQ(r.status, TreeStatus::NodeLimit);
    EXPECT_LE(r.bound, full.objective + 1e-9);
    options.node_limit = -1;
    std::atomic<bool> stop{true};
    options.stop = &stop;
    EXPECT_EQ(branch_and_bound(model, options).status, TreeStatus::Interrupted);
    options.stop = nullptr;
    // A cutoff at the optimum leaves nothing better to find.
    options.cutoff = full.objective;
    r = branch_and_bound(model, options);
    EXPECT_FALSE(r.has_point);
    EXPECT_GE(r.bound, full.objective - 1e-6 * std::fabs(full.objective));
}

}  // namespace
