// libFuzzer target for the exact LP: bytes become a small LP (every bound
// shape and row sense, coefficients from 1e-3 to 1e3, repeated columns and
// rows for degeneracy, now and then a NaN or 1e300 that must be refused),
// solved cold and again after a bound change from the previous basis. Each
// answer is held to the LP's own invariants: an optimal point within
// tolerance of its rows and bounds, the safe bound never above the
// objective, a Farkas or primal ray that proves its status, and no endless
// run (a tiny model that reaches the iteration cap has cycled; one that
// gives up sooner, without a proof either way, is within the rules).
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "brevantis_lp/model.h"
#include "brevantis_lp/solver.h"
#include "lp_checks.h"

using namespace Brevantis::Lp;

namespace {

constexpr double kValues[] = {0.0, 1.0, -1.0, 2.0, -3.0, 0.5, 10.0, -7.0, 1e-3, 1e3, 0.01, -100.0, 4.0, 0.25};
constexpr int kCap = 20000;

// The models of the running input, printed on failure.
const Model* g_model = nullptr;
const Model* g_cold = nullptr;

void print(const Model& model) {
    std::fprintf(stderr, "min");
    for (int j = 0; j < model.num_cols; ++j) std::fprintf(stderr, " %+.17g x%d", model.cost[j], j);
    std::fprintf(stderr, "\n");
    std::vector<std::vector<double>> dense(model.num_rows, std::vector<double>(model.num_cols, 0.0));
    for (int j = 0; j < model.num_cols; ++j)
        for (int at = model.col_start[j]; at < model.col_start[j + 1]; ++at)
            dense[model.row_index[at]][j] = model.value[at];
    for (int i = 0; i < model.num_rows; ++i) {
        std::fprintf(stderr, "%.17g <=", model.row_lower[i]);
        for (int j = 0; j < model.num_cols; ++j)
            if (dense[i][j] != 0.0) std::fprintf(stderr, " %+.17g x%d", dense[i][j], j);
        std::fprintf(stderr, " <= %.17g\n", model.row_upper[i]);
    }
    for (int j = 0; j < model.num_cols; ++j)
        std::fprintf(stderr, "%.17g <= x%d <= %.17g\n", model.col_lower[j], j, model.col_upper[j]);
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "lp_fuzzer: %s\n", what.c_str());
    if (g_cold && g_cold != g_model) {
        std::fprintf(stderr, "solved first as\n");
        print(*g_cold);
        std::fprintf(stderr, "then as\n");
    }
    if (g_model) print(*g_model);
    std::abort();
}

double value(FuzzedDataProvider& in) {
    const auto pick = in.ConsumeIntegralInRange<int>(0, sizeof kValues / sizeof kValues[0] + 1);
    if (pick < static_cast<int>(sizeof kValues / sizeof kValues[0])) return kValues[pick];
    // Rarely, what must be refused.
    return pick == sizeof kValues / sizeof kValues[0] ? std::nan("") : 1e300;
}

void bounds(FuzzedDataProvider& in, double& lower, double& upper) {
    const double a = std::round(value(in)), b = std::fabs(std::round(value(in)));
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: lower = a, upper = a + b; break;           // boxed (or fixed)
        case 1: lower = a, upper = kInfinity; break;       // lower only
        case 2: lower = -kInfinity, upper = a; break;      // upper only
        case 3: lower = -kInfinity, upper = kInfinity; break;  // free
        default: lower = a, upper = a; break;              // fixed
    }
}

// Relative tolerance of the checks: the loops hold 1e-7 on the scaled
// model, which unscaled is larger where scaling was large.
constexpr double kCheck = 1e-6;

void check(const Model& model, const Solver& solver, const char* when) {
    const std::string where = std::string(when) + ": ";
    g_model = &model;
    switch (solver.status()) {
        case Status::Optimal: {
            double size = 1.0;
            for (double x : solver.col_values()) size = std::max(size, std::fabs(x));
            for (double a : model.value) size = std::max(size, std::fabs(a) * size);
            const std::string bad = Checks::point_violation(model, solver.col_values(), kCheck * size);
            if (!bad.empty()) fail(where + bad);
            const double bound = solver.safe_bound();
            const double objective = solver.objective();
            if (bound > objective + kCheck * (1.0 + std::fabs(objective)) * size)
                fail(where + "the safe bound " + std::to_string(bound) + " is above the objective " +
                     std::to_string(objective));
            break;
        }
        case Status::Infeasible: {
            const std::string bad = Checks::farkas_violation(model, solver.farkas());
            if (!bad.empty()) {
                std::string ray = " (y";
                for (double y : solver.farkas()) ray += " " + std::to_string(y);
                fail(where + bad + ray + ")");
            }
            break;
        }
        case Status::Unbounded: {
            const std::string bad = Checks::ray_violation(model, solver.ray(), 1e-9);
            if (!bad.empty()) {
                std::string ray = " (ray";
                for (double r : solver.ray()) ray += " " + std::to_string(r);
                fail(where + bad + ray + ")");
            }
            break;
        }
        case Status::IterationLimit:
            // Giving up on a numerically hard model, short of the cap, is an
            // honest answer; reaching the cap on a tiny model is a cycle.
            if (solver.iterations() >= kCap)
                fail(where + "a tiny model reached " + std::to_string(kCap) + " iterations");
            break;
        default:
            fail(where + std::string("unexpected status ") + to_string(solver.status()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int n = in.ConsumeIntegralInRange<int>(0, 10);
    const int m = in.ConsumeIntegralInRange<int>(0, 8);
    std::vector<int> rows, cols;
    std::vector<double> values;
    std::vector<std::vector<double>> dense(m, std::vector<double>(n, 0.0));
    for (int i = 0; i < m; ++i) {
        const int copy = i > 0 && in.ConsumeIntegralInRange<int>(0, 5) == 0 ? i - 1 : -1;
        for (int j = 0; j < n; ++j) {
            const double a = copy >= 0 ? dense[copy][j] : (in.ConsumeBool() ? value(in) : 0.0);
            dense[i][j] = a;
            if (a != 0.0) {
                rows.push_back(i);
                cols.push_back(j);
                values.push_back(a);
            }
        }
    }
    Model model = Model::from_triplets(n, m, rows, cols, values);
    for (int j = 0; j < n; ++j) {
        model.cost[j] = value(in);
        bounds(in, model.col_lower[j], model.col_upper[j]);
    }
    for (int i = 0; i < m; ++i) bounds(in, model.row_lower[i], model.row_upper[i]);
    Options options;
    options.perturb = in.ConsumeBool();
    Limits limits;
    limits.iterations = kCap;
    try {
        Solver solver(model, options);
        const Model& held = solver.model();  // bounds beyond 1e20 read as infinite
        solver.solve(limits);
        check(held, solver, "cold");
        // A branching step: a column's range halved, solved warm.
        const Model cold = held;
        g_cold = &cold;
        if (n > 0) {
            const int j = in.ConsumeIntegralInRange<int>(0, n - 1);
            double x = solver.status() == Status::Optimal ? solver.col_values()[j] : 0.0;
            // Branching moves a bound by 1 next to a value; next to a value
            // of 1e8 a proof's margin over that 1 is below what the checks
            // in doubles can confirm.
            if (std::fabs(x) > 1e6) x = 0.0;
            double lower = held.col_lower[j], upper = held.col_upper[j];
            if (in.ConsumeBool()) upper = std::max(lower, std::floor(x - 0.5));
            else lower = std::min(upper, std::ceil(x + 0.5));
            solver.set_col_bounds(j, lower, upper);
            solver.solve(limits);
            check(solver.model(), solver, "warm");
        }
        g_cold = nullptr;
    } catch (const std::invalid_argument&) {
        // Refused input: NaN, 1e300 as a coefficient, crossed bounds.
    }
    return 0;
}
