// The branch-and-bound on hand-worked MILPs (a knapsack, equalities, free
// integers, infeasible and unbounded models), against enumeration on seeded
// tiny models, and its limits, stop flag, poll and given incumbents.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "brevantis_lp/tree.h"
#include "lp_checks.h"
#include "milp_brute_force.h"

namespace {

using namespace Brevantis::Lp;
constexpr double inf = kInfinity;

// A MILP from dense rows; kinds[j] is 'I' for integer, 'C' for continuous.
MilpModel milp(const std::string& kinds, const std::vector<double>& cost, const std::vector<double>& lower,
               const std::vector<double>& upper, const std::vector<std::vector<double>>& rows,
               const std::vector<double>& row_lower, const std::vector<double>& row_upper) {
    MilpModel m;
    m.lp = Checks::dense(cost, lower, upper, rows, row_lower, row_upper);
    for (char k : kinds) m.integer.push_back(k == 'I');
    return m;
}

// What every answer owes its model: a point that holds (integers exactly
// integral, rows to the LP's tolerance) and a bound no better than it.
void expect_sound(const MilpModel& m, const TreeResult& r) {
    EXPECT_LE(r.bound, r.objective + 1e-9 * std::max(1.0, std::fabs(r.objective)));
    if (r.point.empty()) return;
    EXPECT_EQ(Checks::point_violation(m.lp, r.point, 1e-7), "");
    for (int j = 0; j < m.lp.num_cols; ++j)
        if (m.integer[j]) EXPECT_EQ(r.point[j], std::nearbyint(r.point[j])) << "column " << j;
    double objective = m.lp.objective_offset;
    for (int j = 0; j < m.lp.num_cols; ++j) objective += m.lp.cost[j] * r.point[j];
    EXPECT_NEAR(r.objective, objective, 1e-9 * (1.0 + std::fabs(objective)));
}

TreeResult solve(const MilpModel& m, const TreeLimits& limits = {}, TreeOptions options = {}) {
    Tree tree(m, std::move(options));
    TreeResult r = tree.solve(limits);
    expect_sound(m, r);
    return r;
}

// maximise 10a + 13b + 7c + 8d + 6e, weights 5 6 4 3 2, capacity 11
// (negated): the best fill is b + d + e = 27 of weight 11; the LP takes a
// fraction of a and proves nothing alone.
MilpModel knapsack() {
    return milp("IIIII", {-10, -13, -7, -8, -6}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {{5, 6, 4, 3, 2}}, {-inf},
                {11});
}

struct Case {
    const char* name;
    MilpModel model;
    TreeStatus status;
    double objective;  // of the optimum; unused otherwise
};

class HandWorked : public ::testing::TestWithParam<int> {};

std::vector<Case> hand_worked() {
    return {
        {"knapsack", knapsack(), TreeStatus::Optimal, -27.0},
        // 3x + 5y = 17 in non-negative integers: (4, 1) is the only way.
        {"equality", milp("II", {1, 1}, {0, 0}, {inf, inf}, {{3, 5}}, {17}, {17}), TreeStatus::Optimal, 5.0},
        // Free integers: x = y and 2x + 2y >= 3 give x = y = 1 (the LP 0.75).
        {"free integers", milp("II", {1, 1}, {-inf, -inf}, {inf, inf}, {{1, -1}, {2, 2}}, {0, 3}, {0, inf}),
         TreeStatus::Optimal, 2.0},
        // A continuous column with the integers: min -x - 2y + z, x + y <= 3.5,
        // z >= y - 0.5, x, y integer: -3.5 three ways (y = 1, 2 or 3).
        {"mixed", milp("IIC", {-1, -2, 1}, {0, 0, 0}, {10, 10, inf}, {{1, 1, 0}, {0, 1, -1}}, {-inf, -inf}, {3.5, 0.5}),
         TreeStatus::Optimal, -3.5},
        // LP-feasible (x + y = 1.5) but no integer point.
        {"integer infeasible", milp("II", {1, 1}, {0, 0}, {5, 5}, {{1, 1}}, {1.5}, {1.5}), TreeStatus::Infeasible, 0},
        // 2x = 1 with x a free integer: both branches' LPs are infeasible.
        {"odd free integer", milp("I", {0}, {-inf}, {inf}, {{2}}, {1}, {1}), TreeStatus::Infeasible, 0},
        // The rows alone are infeasible: the root's LP proves it.
        {"LP infeasible", milp("IC", {1, 1}, {0, 0}, {3, 3}, {{1, 1}}, {10}, {inf}), TreeStatus::Infeasible, 0},
        // min -x - y, x - y <= 2.5, integers unbounded above: (1, 1) is a ray.
        {"unbounded", milp("II", {-1, -1}, {0, 0}, {inf, inf}, {{1, -1}}, {-inf}, {2.5}), TreeStatus::Unbounded, 0},
        // No integers at all: the LP's optimum, proven.
        {"pure LP", milp("CC", {-1, -2}, {0, 0}, {10, 10}, {{1, 1}, {1, -1}}, {-inf, -2}, {4, 2}), TreeStatus::Optimal,
         -7.0},
    };
}

TEST_P(HandWorked, ProvesTheAnswer) {
    const Case c = hand_worked()[GetParam()];
    SCOPED_TRACE(c.name);
    const TreeResult r = solve(c.model);
    EXPECT_EQ(r.status, c.status) << to_string(r.status) << " " << r.note;
    if (c.status == TreeStatus::Optimal) {
        EXPECT_NEAR(r.objective, c.objective, 1e-9);
        EXPECT_LE(r.gap, kRelativeGap);
        EXPECT_GE(r.bound, c.objective - 1e-6);
    }
    if (c.status == TreeStatus::Infeasible) {
        EXPECT_TRUE(r.point.empty());
        EXPECT_EQ(r.bound, inf);
    }
    if (c.status == TreeStatus::Unbounded) {
        EXPECT_FALSE(r.point.empty());
        EXPECT_EQ(r.bound, -inf);
    }
}

INSTANTIATE_TEST_SUITE_P(Tree, HandWorked, ::testing::Range(0, static_cast<int>(hand_worked().size())));

// Seeded tiny models with boxed integers, every row sense and some
// continuous columns, against enumeration.
MilpModel random_model(std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int n = pick(1, 5), m = pick(1, 4);
    std::string kinds;
    std::vector<double> cost, lower, upper;
    for (int j = 0; j < n; ++j) {
        const bool integer = pick(0, 3) > 0;
        kinds += integer ? 'I' : 'C';
        cost.push_back(pick(-9, 9));
        const int lo = pick(-4, 1);
        lower.push_back(lo);
        upper.push_back(lo + pick(0, 6));
    }
    std::vector<std::vector<double>> rows(m, std::vector<double>(n, 0.0));
    std::vector<double> row_lower, row_upper;
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j)
            if (pick(0, 2) > 0) rows[i][j] = pick(-6, 7);
        const double rhs = pick(-8, 15) + (pick(0, 3) == 0 ? 0.5 : 0.0);
        switch (pick(0, 3)) {
            case 0: row_lower.push_back(-inf), row_upper.push_back(rhs); break;
            case 1: row_lower.push_back(rhs), row_upper.push_back(inf); break;
            case 2: row_lower.push_back(rhs), row_upper.push_back(rhs); break;
            default: row_lower.push_back(rhs - pick(0, 6)), row_upper.push_back(rhs); break;
        }
    }
    return milp(kinds, cost, lower, upper, rows, row_lower, row_upper);
}

TEST(Tree, AgreesWithEnumerationOnTinyModels) {
    std::mt19937 rng(20261218);
    int proven = 0, infeasible = 0;
    for (int k = 0; k < 400; ++k) {
        const MilpModel m = random_model(rng);
        const BruteForce::Optimum truth = BruteForce::solve(m);
        SCOPED_TRACE("model " + std::to_string(k));
        const TreeResult r = solve(m);
        if (!truth.feasible) {
            EXPECT_EQ(r.status, TreeStatus::Infeasible) << to_string(r.status) << " " << r.note;
            ++infeasible;
            continue;
        }
        ASSERT_EQ(r.status, TreeStatus::Optimal) << r.note;
        EXPECT_NEAR(r.objective, truth.objective, 1e-6 * (1.0 + std::fabs(truth.objective)));
        ++proven;
    }
    // Both kinds of answer are exercised.
    EXPECT_GT(proven, 100);
    EXPECT_GT(infeasible, 20);
}

// A knapsack big enough to need a tree.
MilpModel hard_knapsack(int n) {
    std::mt19937 rng(7);
    std::vector<double> cost, weight;
    double total = 0;
    for (int j = 0; j < n; ++j) {
        const double w = std::uniform_int_distribution<int>(20, 60)(rng);
        weight.push_back(w);
        cost.push_back(-(w + std::uniform_int_distribution<int>(0, 3)(rng)));
        total += w;
    }
    return milp(std::string(n, 'I'), cost, std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), {weight}, {-inf},
                {std::floor(total / 2) + 0.5});
}

TEST(Tree, LimitsAnswerWithTheirStatusAndAProvenBound) {
    const MilpModel m = hard_knapsack(30);
    std::atomic<bool> raised{true};
    struct Limit {
        const char* name;
        TreeLimits limits;
        TreeStatus status;
    };
    std::vector<Limit> cases(5);
    cases[0] = {"node limit", {}, TreeStatus::NodeLimit};
    cases[0].limits.nodes = 3;
    cases[1] = {"time limit", {}, TreeStatus::TimeLimit};
    cases[1].limits.seconds = 0.0;
    cases[2] = {"stop flag", {}, TreeStatus::Interrupted};
    cases[2].limits.stop = &raised;
    cases[3] = {"poll", {}, TreeStatus::Interrupted};
    int polls = 0;
    cases[3].limits.poll = [&polls] { return ++polls > 2; };
    // One open node holds more than a byte.
    cases[4] = {"memory", {}, TreeStatus::MemoryLimit};
    cases[4].limits.memory = 1;
    for (const Limit& c : cases) {
        SCOPED_TRACE(c.name);
        const TreeResult r = solve(m, c.limits);
        EXPECT_EQ(r.status, c.status) << to_string(r.status);
        EXPECT_LE(r.nodes, 3);
    }
    // Unlimited, it proves the optimum, and the limited answers' bounds hold.
    const TreeResult full = solve(m);
    ASSERT_EQ(full.status, TreeStatus::Optimal) << full.note;
    TreeLimits three;
    three.nodes = 3;
    EXPECT_LE(solve(m, three).bound, full.objective + 1e-9);
}

TEST(Tree, AGivenIncumbentIsCheckedAndBecomesTheCutoff) {
    const MilpModel m = knapsack();
    Tree tree(m);
    EXPECT_FALSE(tree.add_incumbent({0, 1, 1, 1, 1}));     // weight 15 > 11
    EXPECT_FALSE(tree.add_incumbent({0, 0.5, 0, 1, 1}));   // fractional
    EXPECT_FALSE(tree.add_incumbent({0, 1, 1}));           // wrong length
    EXPECT_TRUE(tree.add_incumbent({0, 1, 0, 1, 1}));      // the optimum, 27
    const TreeResult r = tree.solve();
    expect_sound(m, r);
    EXPECT_EQ(r.status, TreeStatus::Optimal);
    EXPECT_EQ(r.source, PointSource::Given);
    EXPECT_DOUBLE_EQ(r.objective, -27.0);

    // A point within the tolerance is rounded before it is reported.
    Tree rounded(m);
    EXPECT_TRUE(rounded.add_incumbent({0, 1 - 1e-7, 0, 1, 1e-8}));
    TreeOptions quiet;
    const TreeResult s = rounded.solve();
    expect_sound(m, s);
    EXPECT_DOUBLE_EQ(s.objective, -27.0);
}

TEST(Tree, TakesPointsFromAnotherThreadDuringTheSearch) {
    const MilpModel m = hard_knapsack(40);
    const TreeResult reference = solve(m);
    ASSERT_EQ(reference.status, TreeStatus::Optimal);
    Tree tree(m);
    std::promise<void> searching, given;
    std::future<void> given_future = given.get_future();
    bool first = true;
    TreeLimits limits;
    limits.poll = [&] {
        if (first) {
            first = false;
            searching.set_value();
            // Bounded only to catch a hang.
            given_future.wait_for(std::chrono::seconds(60));
        }
        return false;
    };
    std::thread feeder([&] {
        searching.get_future().wait();
        EXPECT_TRUE(tree.add_incumbent(reference.point));
        given.set_value();
    });
    const TreeResult r = tree.solve(limits);
    feeder.join();
    expect_sound(m, r);
    EXPECT_EQ(r.status, TreeStatus::Optimal);
    EXPECT_NEAR(r.objective, reference.objective, 1e-9);
}

TEST(Tree, LogsProgressAndReportsImprovements) {
    std::vector<std::string> lines;
    std::vector<double> improvements;
    TreeOptions options;
    options.log = [&](const std::string& line) { lines.push_back(line); };
    options.on_improvement = [&](const std::vector<double>&, double objective, double) {
        improvements.push_back(objective);
    };
    const TreeResult r = solve(hard_knapsack(30), {}, options);
    ASSERT_FALSE(improvements.empty());
    EXPECT_DOUBLE_EQ(improvements.back(), r.objective);
    for (std::size_t k = 1; k < improvements.size(); ++k) EXPECT_LT(improvements[k], improvements[k - 1]);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("optimal"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("gap"), std::string::npos);
}

TEST(Tree, RefusesBadInput) {
    MilpModel m = knapsack();
    m.integer.pop_back();
    EXPECT_THROW(Tree{m}, std::invalid_argument);
    MilpModel nan = knapsack();
    nan.lp.cost[0] = std::nan("");
    EXPECT_THROW(Tree{nan}, std::invalid_argument);
}

}  // namespace
