// The branch-and-bound on tiny MILPs decoded from bytes: integer columns in
// small boxes (so that enumeration is the oracle), continuous ones with any
// bound shape, rows of every sense. Invariants: the reported point holds
// the model, integers exactly integral; the bound is never better than the
// point; a proven optimum has no better integer point, and a proven
// infeasibility none at all; every run ends (a node and a time limit catch
// a hang as a fault).
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "brevantis_lp/tree.h"
#include "lp_checks.h"
#include "milp_brute_force.h"

namespace {

using namespace Brevantis::Lp;

[[noreturn]] void fail(const MilpModel& m, const std::string& what) {
    const Model& lp = m.lp;
    for (int j = 0; j < lp.num_cols; ++j)
        std::fprintf(stderr, "col %d %s cost %.17g [%.17g, %.17g]\n", j, m.integer[j] ? "int" : "cont", lp.cost[j],
                     lp.col_lower[j], lp.col_upper[j]);
    for (int j = 0; j < lp.num_cols; ++j)
        for (int at = lp.col_start[j]; at < lp.col_start[j + 1]; ++at)
            std::fprintf(stderr, "a[%d][%d] = %.17g\n", lp.row_index[at], j, lp.value[at]);
    for (int i = 0; i < lp.num_rows; ++i)
        std::fprintf(stderr, "row %d [%.17g, %.17g]\n", i, lp.row_lower[i], lp.row_upper[i]);
    std::fprintf(stderr, "check failed: %s\n", what.c_str());
    std::abort();
}

double coefficient(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return in.ConsumeIntegralInRange<int>(-7, 7);
    return in.ConsumeIntegralInRange<int>(-700, 700) / 64.0;
}

MilpModel decode(FuzzedDataProvider& in) {
    const int n = in.ConsumeIntegralInRange<int>(1, 5), m = in.ConsumeIntegralInRange<int>(0, 4);
    std::vector<int> ri, ci;
    std::vector<double> v;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            if (in.ConsumeBool()) {
                ri.push_back(i);
                ci.push_back(j);
                v.push_back(coefficient(in));
            }
    MilpModel model;
    model.lp = Model::from_triplets(n, m, ri, ci, v);
    for (int j = 0; j < n; ++j) {
        const bool integer = in.ConsumeIntegralInRange<int>(0, 3) > 0;
        model.integer.push_back(integer);
        model.lp.cost[j] = coefficient(in);
        const double lower = in.ConsumeIntegralInRange<int>(-4, 2);
        const double width = in.ConsumeIntegralInRange<int>(0, 5);
        if (integer) {
            model.lp.col_lower[j] = lower;
            model.lp.col_upper[j] = lower + width;
        } else {
            model.lp.col_lower[j] = in.ConsumeBool() ? lower : -kInfinity;
            model.lp.col_upper[j] = in.ConsumeBool() ? lower + width : kInfinity;
        }
    }
    for (int i = 0; i < m; ++i) {
        const double rhs = in.ConsumeIntegralInRange<int>(-40, 80) / 4.0;
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: model.lp.row_upper[i] = rhs; break;
            case 1: model.lp.row_lower[i] = rhs; break;
            case 2: model.lp.row_lower[i] = model.lp.row_upper[i] = rhs; break;
            default:
                model.lp.row_lower[i] = rhs - in.ConsumeIntegralInRange<int>(0, 8);
                model.lp.row_upper[i] = rhs;
                break;
        }
    }
    model.lp.objective_offset = in.ConsumeIntegralInRange<int>(-3, 3);
    return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const MilpModel model = decode(in);
    TreeLimits limits;
    limits.nodes = 20000;  // far above what a model of this size needs
    limits.seconds = 5.0;
    Tree tree(model);
    const TreeResult r = tree.solve(limits);
    if (r.status == TreeStatus::NodeLimit || r.status == TreeStatus::TimeLimit)
        fail(model, std::string("no end: ") + to_string(r.status));
    if (!r.point.empty()) {
        const std::string bad = Checks::point_violation(model.lp, r.point, 1e-6);
        if (!bad.empty()) fail(model, "the point breaks the model: " + bad);
        for (int j = 0; j < model.lp.num_cols; ++j)
            if (model.integer[j] && r.point[j] != std::nearbyint(r.point[j])) fail(model, "an integer is fractional");
    }
    if (r.bound > r.objective + 1e-9 * std::max(1.0, std::fabs(r.objective)))
        fail(model, "the bound is better than the point");
    const BruteForce::Optimum truth = BruteForce::solve(model);
    const double slack = 1e-6 * (1.0 + std::fabs(truth.objective));
    switch (r.status) {
        case TreeStatus::Optimal:
            if (!truth.feasible) fail(model, "optimal, but enumeration finds no point");
            if (truth.objective < r.objective - slack) fail(model, "a better integer point exists");
            if (truth.objective > r.objective + slack) fail(model, "the point is better than enumeration's optimum");
            break;
        case TreeStatus::Infeasible:
            if (truth.feasible) fail(model, "infeasible, but enumeration finds a point");
            break;
        case TreeStatus::Unbounded:
            if (!truth.unbounded) fail(model, "unbounded, but enumeration's LPs are bounded");
            break;
        default:
            break;
    }
    return 0;
}
