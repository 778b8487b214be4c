// The repair re-sums only the rows whose variables moved and collects an
// adjustment's candidates once. These tests hold it to the plain algorithm,
// which sums every row in every pass, on random problems, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bounds.h"
#include "flat_problem.h"
#include "lp_relaxation.h"

namespace {

using namespace Brevantis;

// The repair as the algorithm states it: each pass sums every row with the
// values as they stand, and each violated row's candidates share its gap.
bool plain_repair(const detail::FlatProblem& p, const detail::Bounds& bounds,
                  std::vector<double>& values) {
    const auto lhs_of = [&](std::int32_t j) {
        double lhs = 0.0;
        for (std::size_t e = p.row_start[j]; e < p.row_start[j + 1]; ++e) {
            lhs += p.coefficient[e] * values[p.column[e]];
        }
        return lhs;
    };
    const auto violation_of = [&](std::int32_t j, double lhs) {  // 0 when not violated
        switch (p.sense[j]) {
            case ConstraintType::LESS_EQUAL: return lhs > p.rhs[j] + 1e-6 ? lhs - p.rhs[j] : 0.0;
            case ConstraintType::GREATER_EQUAL: return lhs < p.rhs[j] - 1e-6 ? p.rhs[j] - lhs : 0.0;
            case ConstraintType::EQUAL: {
                const double gap = std::abs(lhs - p.rhs[j]);
                return gap > 1e-6 ? gap : 0.0;
            }
        }
        return 0.0;
    };
    const std::int32_t m = p.num_constraints();
    if (m == 0) return true;
    for (int pass = 0; pass < 20; ++pass) {
        bool clean = true;
        double largest = 0.0;
        for (std::int32_t j = 0; j < m; ++j) {
            const double lhs = lhs_of(j);
            const double violation = violation_of(j, lhs);
            if (violation == 0.0) continue;
            clean = false;
            largest = std::max(largest, violation);
            const double delta = p.rhs[j] - lhs;  // every violated row needs all of it
            if (std::abs(delta) < 1e-9) continue;
            std::vector<std::size_t> candidates;
            double weight_sum = 0.0;
            for (std::size_t e = p.row_start[j]; e < p.row_start[j + 1]; ++e) {
                const double a = p.coefficient[e];
                const std::int32_t k = p.column[e];
                if (!(std::abs(a) > 1e-9)) continue;
                const bool room = a * delta > 0.0 ? values[k] < bounds.upper[k] - 1e-9
                                                  : values[k] > bounds.lower[k] + 1e-9;
                if (room) {
                    candidates.push_back(e);
                    weight_sum += std::abs(a);
                }
            }
            if (candidates.empty() || weight_sum < 1e-9) continue;
            for (const std::size_t e : candidates) {
                const double a = p.coefficient[e];
                const std::int32_t k = p.column[e];
                double value = values[k] + ((std::abs(a) / weight_sum) * delta) / a;
                if (value > bounds.upper[k]) value = bounds.upper[k];
                if (value < bounds.lower[k]) value = bounds.lower[k];
                values[k] = value;
            }
        }
        if (clean) return true;
        if (pass > 5 && largest > 1.0) return false;
    }
    for (std::int32_t j = 0; j < m; ++j) {
        if (violation_of(j, lhs_of(j)) != 0.0) return false;
    }
    return true;
}

// A random sparse problem with finite data: mixed senses and signs, rows
// that share variables, bounds that leave some variables no room.
Problem random_problem(std::mt19937& rng) {
    std::uniform_int_distribution<int> size(2, 60);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int n = size(rng);
    const int m = size(rng);
    Problem problem("random", ObjectiveType::MAXIMIZE);
    for (int i = 0; i < n; ++i) {
        problem.add_variable("x");
        const double lower = std::floor(unit(rng) * 6.0) - 2.0;
        problem.set_variable_bounds(i, lower, lower + std::floor(unit(rng) * 4.0) * 2.5);
    }
    for (int j = 0; j < m; ++j) {
        const double pick = unit(rng);
        const ConstraintType type = pick < 0.6   ? ConstraintType::LESS_EQUAL
                                    : pick < 0.9 ? ConstraintType::GREATER_EQUAL
                                                 : ConstraintType::EQUAL;
        const double top = type == ConstraintType::LESS_EQUAL ? 60.0 : 15.0;
        problem.add_constraint("c", type, std::floor(unit(rng) * top) - 5.0);
        const int length = 1 + static_cast<int>(unit(rng) * 8.0);
        for (int e = 0; e < length; ++e) {
            const double coefficient = unit(rng) < 0.8 ? 1.0 + std::floor(unit(rng) * 9.0)
                                                       : -1.0 - std::floor(unit(rng) * 3.0);
            problem.add_constraint_coefficient(j, static_cast<int>(unit(rng) * n), coefficient);
        }
    }
    return problem;
}

TEST(RepairEquivalence, MatchesThePlainAlgorithmBitForBit) {
    std::mt19937 rng(20261215);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    detail::RepairWorkspace workspace;  // shared, as across the nodes of a search
    int accepted = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const Problem problem = random_problem(rng);
        const detail::FlatProblem flat(problem);
        const detail::Bounds bounds(problem);
        std::vector<double> start(flat.num_variables());
        for (std::size_t i = 0; i < start.size(); ++i) {
            // Most at a bound, as the relaxation starts them; some anywhere.
            start[i] = unit(rng) < 0.7 ? bounds.upper[i] : bounds.lower[i] + unit(rng) * 12.0 - 1.0;
        }
        std::vector<double> expected = start;
        const bool expected_accepted = plain_repair(flat, bounds, expected);
        std::vector<double> values = start;
        const bool accepted_now =
            detail::repair_constraints(flat, bounds, values, detail::Trace(false), workspace);

        ASSERT_EQ(accepted_now, expected_accepted) << "trial " << trial;
        ASSERT_EQ(std::memcmp(values.data(), expected.data(), values.size() * sizeof(double)), 0)
            << "trial " << trial;
        accepted += expected_accepted;
    }
    // The trials reach both outcomes, not one of them only.
    EXPECT_GT(accepted, 10);
    EXPECT_LT(accepted, 390);
}

}  // namespace
