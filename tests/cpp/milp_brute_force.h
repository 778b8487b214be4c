// The optimum of a tiny MILP with boxed integers by enumeration: every
// integer point of the box, the continuous columns (if any) placed by the
// LP with the integers fixed. The oracle of the tree's tests and its fuzz
// target; it is only as good as its boxes are small.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "brevantis_lp/solver.h"
#include "brevantis_lp/tree.h"

namespace Brevantis::Lp::BruteForce {

struct Optimum {
    bool feasible = false;
    bool unbounded = false;  // an LP with the integers fixed was unbounded
    double objective = kInfinity;
};

// Integer columns need finite bounds; at most `limit` points are visited
// (returns feasible = false, objective NaN beyond it).
inline Optimum solve(const MilpModel& milp, std::int64_t limit = 200000) {
    const Model& lp = milp.lp;
    std::vector<int> ints;
    bool continuous = false;
    for (int j = 0; j < lp.num_cols; ++j) {
        if (milp.integer[j]) ints.push_back(j);
        else continuous = true;
    }
    std::vector<double> x(lp.num_cols, 0.0);
    std::vector<double> lo(lp.num_cols), hi(lp.num_cols);
    std::int64_t count = 1;
    for (int j : ints) {
        lo[j] = std::ceil(lp.col_lower[j] - 1e-9);
        hi[j] = std::floor(lp.col_upper[j] + 1e-9);
        if (hi[j] < lo[j]) return {};
        count *= static_cast<std::int64_t>(hi[j] - lo[j] + 1);
        if (count > limit) return {false, false, std::nan("")};
        x[j] = lo[j];
    }
    Optimum best;
    Solver fixed(lp);
    for (;;) {
        bool fits = true;
        if (continuous) {
            for (int j : ints) fixed.set_col_bounds(j, x[j], x[j]);
            const Status status = fixed.solve();
            if (status == Status::Optimal) {
                if (fixed.objective() < best.objective) best.objective = fixed.objective();
                best.feasible = true;
            } else if (status == Status::Unbounded) {
                best.feasible = best.unbounded = true;
                best.objective = -kInfinity;
                return best;
            }
        } else {
            std::vector<double> act(lp.num_rows, 0.0);
            double objective = lp.objective_offset;
            for (int j = 0; j < lp.num_cols; ++j) {
                objective += lp.cost[j] * x[j];
                for (int at = lp.col_start[j]; at < lp.col_start[j + 1]; ++at)
                    act[lp.row_index[at]] += lp.value[at] * x[j];
            }
            for (int i = 0; i < lp.num_rows; ++i)
                fits = fits && act[i] >= lp.row_lower[i] - 1e-9 && act[i] <= lp.row_upper[i] + 1e-9;
            if (fits && objective < best.objective) best.objective = objective;
            best.feasible = best.feasible || fits;
        }
        std::size_t k = 0;
        for (; k < ints.size(); ++k) {
            const int j = ints[k];
            if (x[j] < hi[j]) {
                x[j] += 1.0;
                break;
            }
            x[j] = lo[j];
        }
        if (k == ints.size()) break;
    }
    return best;
}

}  // namespace Brevantis::Lp::BruteForce
