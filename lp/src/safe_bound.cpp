// Neumaier and Shcherbina's safe bound. For any y and any feasible x,
//   cost . x = y . (A x) + z . x,   z = cost - A^T y,
// and each term is bounded below by its box: y_i times the row side its
// sign picks, z_j times the column bound its sign picks. Rounding is
// covered by a priori error bounds (Higham's gamma_k) rather than a
// rounding mode, which would not survive the compiler's and the library's
// own choices: z_j is known only within [z - e, z + e], and every sum is
// pushed down by its own bound. z_j is summed with error-free
// transformations (Ogita, Rump and Oishi's Dot2), so that an exact zero,
// as a free column's reduced cost can be, is known to be one.
#include <cmath>
#include <limits>
#include <stdexcept>

#include "brevantis_lp/solver.h"

namespace Brevantis::Lp {

namespace {

constexpr double kUnit = std::numeric_limits<double>::epsilon() / 2;  // unit roundoff
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// gamma_k = k u / (1 - k u), rounded up generously.
double gamma(double k) { return (k * kUnit / (1.0 - k * kUnit)) * (1.0 + 4.0 * kUnit); }

// min over z in [lo, hi], x in [lower, upper] of z x; -inf when a non-zero z
// meets an infinite bound on the side it picks.
double box_minimum(double lo, double hi, double lower, double upper) {
    if (lo == 0.0 && hi == 0.0) return 0.0;
    double best = kInfinity;
    for (double z : {lo, hi}) {
        for (double x : {lower, upper}) {
            double product;
            if (z == 0.0)
                product = 0.0;
            else if (std::isinf(x))
                product = (z > 0.0) == (x > 0.0) ? kInfinity : -kInfinity;
            else
                product = z * x;
            best = std::min(best, product);
        }
    }
    // z between lo and hi crosses zero: the corners still bound it (z x is
    // linear in z), so the minimum is among them.
    return best;
}

}  // namespace

double safe_objective_bound(const Model& model, const std::vector<double>& row_duals) {
    const int n = model.num_cols, m = model.num_rows;
    if (row_duals.size() != static_cast<std::size_t>(m))
        throw std::invalid_argument("the duals need one value per row");
    double sum = model.objective_offset, magnitude = std::fabs(sum);
    int terms = 1;
    for (int i = 0; i < m; ++i) {
        const double y = row_duals[i];
        if (std::isnan(y)) return std::numeric_limits<double>::quiet_NaN();
        if (y == 0.0) continue;
        const double side = y > 0.0 ? model.row_lower[i] : model.row_upper[i];
        if (!std::isfinite(side)) return std::numeric_limits<double>::quiet_NaN();
        const double term = y * side;
        sum += term;
        magnitude += std::fabs(term);
        ++terms;
    }
    for (int j = 0; j < n; ++j) {
        double sum_hi = model.cost[j], sum_lo = 0.0, size = std::fabs(sum_hi);
        bool exact = true;
        const int length = model.col_start[j + 1] - model.col_start[j];
        for (int at = model.col_start[j]; at < model.col_start[j + 1]; ++at) {
            const double a = model.value[at], y = row_duals[model.row_index[at]];
            const double product = a * y;
            const double product_error = std::fma(a, y, -product);
            // TwoSum of sum_hi and -product.
            const double s = sum_hi - product;
            const double t = s - sum_hi;
            const double sum_error = (sum_hi - (s - t)) + (-product - t);
            sum_hi = s;
            sum_lo += sum_error - product_error;
            exact = exact && sum_error == 0.0 && product_error == 0.0 &&
                    (product != 0.0 || a == 0.0 || y == 0.0);  // no underflow
            size += std::fabs(product);
        }
        const double z = sum_hi + sum_lo;
        const double g = gamma(length + 2);
        const double error = exact ? 0.0 : 2.0 * kUnit * std::fabs(z) + 2.0 * g * g * size + (length + 2) * kTiny;
        const double lo = z - error, hi = z + error;
        const double term = box_minimum(lo, hi, model.col_lower[j], model.col_upper[j]);
        if (!std::isfinite(term)) return std::numeric_limits<double>::quiet_NaN();
        sum += term;
        magnitude += std::fabs(term);
        ++terms;
    }
    // The products of box_minimum and the sum itself round too.
    const double margin = gamma(terms + 2) * magnitude * 2.0 + terms * kTiny;
    return sum - margin;
}

}  // namespace Brevantis::Lp
