// Checks of an LP answer against its model, shared by the LP's and the
// tree's tests and their fuzz targets: each returns an empty string when the
// answer holds, else what is wrong. Also the dense-rows model they build.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "brevantis_lp/model.h"
#include "brevantis_lp/solver.h"

namespace Brevantis::Lp::Checks {

// A model from dense rows: rows[i][j] is A's entry.
inline Model dense(const std::vector<double>& cost, const std::vector<double>& lower,
                   const std::vector<double>& upper, const std::vector<std::vector<double>>& rows,
                   const std::vector<double>& row_lower, const std::vector<double>& row_upper) {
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
    model.row_lower = row_lower;
    model.row_upper = row_upper;
    return model;
}

inline std::vector<double> activities(const Model& model, const std::vector<double>& x) {
    std::vector<double> out(model.num_rows, 0.0);
    for (int j = 0; j < model.num_cols; ++j)
        for (int at = model.col_start[j]; at < model.col_start[j + 1]; ++at)
            out[model.row_index[at]] += model.value[at] * x[j];
    return out;
}

// The point within tol of its bounds and rows (absolute, in model units).
inline std::string point_violation(const Model& model, const std::vector<double>& x, double tol) {
    if (static_cast<int>(x.size()) != model.num_cols) return "the point has the wrong size";
    for (int j = 0; j < model.num_cols; ++j) {
        if (!std::isfinite(x[j])) return "column " + std::to_string(j) + " is not finite";
        if (x[j] < model.col_lower[j] - tol || x[j] > model.col_upper[j] + tol)
            return "column " + std::to_string(j) + " is outside its bounds";
    }
    const std::vector<double> act = activities(model, x);
    for (int i = 0; i < model.num_rows; ++i)
        if (act[i] < model.row_lower[i] - tol || act[i] > model.row_upper[i] + tol)
            return "row " + std::to_string(i) + " is violated by " +
                   std::to_string(std::max(model.row_lower[i] - act[i], act[i] - model.row_upper[i]));
    return "";
}

// y proves infeasibility: max over the column box of (A^T y) x is below
// min over the row ranges of y r, by more than rounding. A component of
// A^T y within 1e-6 of the largest |y| times the largest |a_ij| counts as
// zero: the duals of an ill-conditioned basis carry that much error, and
// against an infinite bound no floating-point ray would prove anything.
inline std::string farkas_violation(const Model& model, const std::vector<double>& y) {
    if (static_cast<int>(y.size()) != model.num_rows) return "no Farkas ray";
    double y_max = 0.0, a_max = 0.0;
    for (double v : y) y_max = std::max(y_max, std::fabs(v));
    for (double a : model.value) a_max = std::max(a_max, std::fabs(a));
    double box_max = 0.0, rows_min = 0.0, scale = 0.0;
    bool to_tolerance = false;  // a component was taken as the zero it is within tolerance
    for (int j = 0; j < model.num_cols; ++j) {
        double z = 0.0, size = 0.0;
        for (int at = model.col_start[j]; at < model.col_start[j + 1]; ++at) {
            z += model.value[at] * y[model.row_index[at]];
            size += std::fabs(model.value[at] * y[model.row_index[at]]);
        }
        const bool infinite_side = !std::isfinite(z > 0.0 ? model.col_upper[j] : model.col_lower[j]);
        if (std::fabs(z) <= 1e-12 * size) continue;
        if (infinite_side && std::fabs(z) <= 1e-6 * y_max * a_max) {
            to_tolerance = true;
            continue;
        }
        const double bound = z > 0.0 ? model.col_upper[j] : model.col_lower[j];
        box_max += z * bound;
        scale += size * std::fabs(bound);  // what rounding z can move the term by
    }
    for (int i = 0; i < model.num_rows; ++i) {
        if (y[i] == 0.0) continue;
        const double term = y[i] * (y[i] > 0.0 ? model.row_lower[i] : model.row_upper[i]);
        rows_min += term;
        scale += std::fabs(term);
    }
    if (std::isnan(box_max) || std::isnan(rows_min)) return "the Farkas ray meets an infinite bound";
    // A gap beyond what rounding the sums could close; a ray proven only
    // to tolerance shows the gap's sign.
    const double margin = to_tolerance ? 0.0 : 1e-13 * scale;
    if (!(box_max < rows_min - margin))
        return "the Farkas ray proves nothing: " + std::to_string(box_max) + " vs " + std::to_string(rows_min);
    return "";
}

// r is a direction of the feasible set along which the cost falls.
inline std::string ray_violation(const Model& model, const std::vector<double>& r, double tol) {
    if (static_cast<int>(r.size()) != model.num_cols) return "no ray";
    double slope = 0.0, size = 0.0;
    for (int j = 0; j < model.num_cols; ++j) {
        slope += model.cost[j] * r[j];
        size += std::fabs(model.cost[j] * r[j]);
        if ((std::isfinite(model.col_lower[j]) && r[j] < -tol) ||
            (std::isfinite(model.col_upper[j]) && r[j] > tol))
            return "the ray leaves column " + std::to_string(j) + "'s bounds";
    }
    const std::vector<double> act = activities(model, r);
    for (int i = 0; i < model.num_rows; ++i)
        if ((std::isfinite(model.row_lower[i]) && act[i] < -tol) ||
            (std::isfinite(model.row_upper[i]) && act[i] > tol))
            return "the ray leaves row " + std::to_string(i);
    // Falling by more than the rounding of the sum.
    if (!(slope < -1e-14 * size) || slope == 0.0) return "the cost does not fall along the ray";
    return "";
}

}  // namespace Brevantis::Lp::Checks
