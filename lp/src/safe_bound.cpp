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
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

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

// Row multipliers as a certificate takes them: an entry whose sign picks a
// row's infinite side is rounding noise of the LP (it makes no bound at
// all), and 0 there keeps every other term; any multipliers give a valid
// safe bound.
std::vector<double> certificate(const Model& lp, std::vector<double> y) {
    for (int i = 0; i < lp.num_rows && i < static_cast<int>(y.size()); ++i)
        if ((y[i] > 0.0 && !std::isfinite(lp.row_lower[i])) || (y[i] < 0.0 && !std::isfinite(lp.row_upper[i])))
            y[i] = 0.0;
    return y;
}

namespace {

// Solves M w = s for a dense row-major n x n M by Gaussian elimination with
// partial pivoting; false when M is singular to working precision.
bool solve_dense(std::vector<double> M, std::vector<double>& s, int n) {
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(M[i * n + k]) > std::fabs(M[p * n + k])) p = i;
        if (std::fabs(M[p * n + k]) < 1e-12) return false;
        if (p != k) {
            for (int c = 0; c < n; ++c) std::swap(M[k * n + c], M[p * n + c]);
            std::swap(s[k], s[p]);
        }
        for (int i = k + 1; i < n; ++i) {
            const double f = M[i * n + k] / M[k * n + k];
            if (f == 0.0) continue;
            for (int c = k; c < n; ++c) M[i * n + c] -= f * M[k * n + c];
            s[i] -= f * s[k];
        }
    }
    for (int k = n - 1; k >= 0; --k) {
        double v = s[k];
        for (int c = k + 1; c < n; ++c) v -= M[k * n + c] * s[c];
        s[k] = v / M[k * n + k];
    }
    return true;
}

// Multipliers rounded to a grid of 2^-bits: with the small integer
// coefficients of most models, reduced costs of rounded duals are computed
// exactly, so a zero that rounding blurred (of a column with an infinite
// bound on each side) is known to be one.
std::vector<double> on_grid(std::vector<double> y, int bits) {
    for (double& v : y) v = std::ldexp(std::nearbyint(std::ldexp(v, bits)), -bits);
    return y;
}

// The least denominator q <= limit with |v - p/q| tiny, by continued
// fractions; 0 when there is none.
long long denominator(double v, long long limit) {
    const double target = std::fabs(v);
    double x = target;
    long long h0 = 0, h1 = 1, k0 = 1, k1 = 0;
    for (int step = 0; step < 40; ++step) {
        const double a = std::floor(x);
        if (a > 1e12) break;
        const long long ai = static_cast<long long>(a);
        const long long h2 = ai * h1 + h0, k2 = ai * k1 + k0;
        if (k2 > limit) break;
        h0 = h1, h1 = h2, k0 = k1, k1 = k2;
        if (std::fabs(target - static_cast<double>(h1) / static_cast<double>(k1)) <= 1e-10 * std::max(1.0, target))
            return k1;
        const double rest = x - a;
        if (rest < 1e-15) break;
        x = 1.0 / rest;
    }
    return 0;
}

// Duals that are rationals p_i / q_i (as the duals of a model with small
// integer data are) bound D times the objective as the integers D y, with
// D the least common multiple of the q_i: on a copy of the model with its
// costs times D, computed exactly, the reduced costs of the integer duals
// are exact, and a zero that rounding blurred is known to be one. NaN where
// no such D or exact copy exists.
double rational_safe_bound(const Model& md, const std::vector<double>& y) {
    constexpr long long kLargestDenominator = 1 << 20;
    long long D = 1;
    for (double v : y) {
        if (v == 0.0) continue;
        const long long q = denominator(v, kLargestDenominator);
        if (q == 0) return std::nan("");
        long long a = D, b = q;
        while (b != 0) std::swap(a %= b, b);
        D = D / a * q;
        if (D > kLargestDenominator) return std::nan("");
    }
    if (D == 1) return std::nan("");  // the grid of integers is tried elsewhere
    const double scale = static_cast<double>(D);
    Model scaled = md;
    for (double& c : scaled.cost) {
        const double product = c * scale;
        if (std::fma(c, scale, -product) != 0.0) return std::nan("");
        c = product;
    }
    const double offset = md.objective_offset * scale;
    if (std::fma(md.objective_offset, scale, -offset) != 0.0) return std::nan("");
    scaled.objective_offset = offset;
    std::vector<double> integral(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) integral[i] = std::nearbyint(y[i] * scale);
    const double bound = safe_objective_bound(scaled, certificate(scaled, integral));
    if (!std::isfinite(bound)) return bound;
    // The division rounds by half an ulp at most; one ulp down covers it.
    return std::nextafter(bound / scale, -kInfinity);
}

}  // namespace

// The best safe bound among multipliers that all bound alike: the given
// ones, their roundings to coarse grids, and their rational form.
double best_safe_bound(const Model& md, const std::vector<double>& y) {
    double best = safe_objective_bound(md, certificate(md, y));
    if (std::isfinite(best)) return best;
    auto take = [&best](double v) {
        if (std::isfinite(v) && !(v <= best)) best = v;
    };
    take(rational_safe_bound(md, certificate(md, y)));
    for (int bits : {0, 3, 6, 10, 16, 24}) take(safe_objective_bound(md, certificate(md, on_grid(y, bits))));
    return best;
}

namespace {

// The largest basis whose duals the safe bound's repair shifts (a dense
// solve of its size).
constexpr int kLargestShiftedBasis = 300;

// Where a basic column has a finite bound on one side only, its reduced
// cost is zero up to rounding, and rounding of the wrong sign leaves no
// bound at all. The duals then move by a small step t w, with B^T w chosen
// so that each such reduced cost (and each one-sided basic row's dual)
// lands on the side its finite bound pays for; any duals give a valid
// bound, so the step costs only a little of its strength.
double stepped_safe_bound(const Model& md, const std::vector<double>& row_duals, const Basis& basis) {
    const std::vector<double> y = certificate(md, row_duals);
    const double plain = best_safe_bound(md, y);
    const int n = md.num_cols, m = md.num_rows;
    if (m == 0 || m > kLargestShiftedBasis) return plain;
    std::vector<double> M(static_cast<std::size_t>(m) * m, 0.0), s(m, 0.0);
    int k = 0;
    auto side = [](double lower, double upper) {
        // +1: only the upper side is finite (the reduced cost must fall
        // below zero); -1: only the lower side; 0: both or neither.
        const bool lo = std::isfinite(lower), up = std::isfinite(upper);
        return lo == up ? 0.0 : up ? 1.0 : -1.0;
    };
    for (int j = 0; j < n && k < m; ++j) {
        if (basis.cols[j] != BasisStatus::Basic) continue;
        for (int at = md.col_start[j]; at < md.col_start[j + 1]; ++at) M[k * m + md.row_index[at]] = md.value[at];
        s[k++] = side(md.col_lower[j], md.col_upper[j]);
    }
    for (int i = 0; i < m && k < m; ++i) {
        if (basis.rows[i] != BasisStatus::Basic) continue;
        M[k * m + i] = -1.0;
        s[k++] = side(md.row_lower[i], md.row_upper[i]);
    }
    if (k != m || !solve_dense(std::move(M), s, m)) return plain;
    double size = 1.0, largest = 0.0;
    for (int i = 0; i < m; ++i) {
        size = std::max(size, std::fabs(y[i]));
        largest = std::max(largest, std::fabs(s[i]));
    }
    for (double c : md.cost) size = std::max(size, std::fabs(c));
    if (!(largest > 0.0) || !std::isfinite(largest)) return plain;
    // The least step that beats the reduced costs' rounding is the best: a
    // few multiples of that rounding, and a few sizes beside the duals'.
    double rounding = 0.0;
    for (int j = 0; j < n; ++j) {
        double sum = std::fabs(md.cost[j]);
        for (int at = md.col_start[j]; at < md.col_start[j + 1]; ++at)
            sum += std::fabs(md.value[at] * y[md.row_index[at]]);
        rounding = std::max(rounding, sum * kUnit);
    }
    std::vector<double> steps;
    for (double times : {16.0, 256.0, 4096.0}) steps.push_back(times * rounding);
    for (double step : {1e-13, 1e-11, 1e-9}) steps.push_back(step * size / largest);
    double best = plain;
    for (double t : steps) {
        if (!(t > 0.0)) continue;
        std::vector<double> shifted = y;
        for (int i = 0; i < m; ++i) shifted[i] += t * s[i];
        const double v = best_safe_bound(md, shifted);
        if (std::isfinite(v) && !(v <= best)) best = v;
    }
    return best;
}

// On a degenerate vertex the step of stepped_safe_bound() moves nonbasic
// duals and reduced costs that are zero but for rounding across zero.
// Duals strictly inside the dual region lie near: those of the model with
// each one-sided column's cost pushed towards its bound, whose reduced
// costs clear zero by about the push. A small share of them moves the
// given duals off every zero at little cost to the bound (any duals give a
// valid one), as Cook, Koch, Steffy and Wolter's project-and-shift does.
double interior_safe_bound(const Model& md, const std::vector<double>& row_duals, Basis basis, const Limits& limits) {
    const int n = md.num_cols, m = md.num_rows;
    const double none = std::numeric_limits<double>::quiet_NaN();
    if (m > kLargestShiftedBasis) return none;  // two more solves of a large LP cost more than they save
    for (int j = 0; j < n; ++j)
        if (basis.cols[j] == BasisStatus::Free && std::isfinite(md.col_lower[j]))
            basis.cols[j] = BasisStatus::AtLower;
        else if (basis.cols[j] == BasisStatus::Free && std::isfinite(md.col_upper[j]))
            basis.cols[j] = BasisStatus::AtUpper;
    // Only the columns whose reduced cost may fall on an infinite side are
    // pushed: pushing one that is exactly zero along a ray of the optimal
    // face (a variable no row holds) would make the model unbounded.
    const std::vector<double> y0 = certificate(md, row_duals);
    std::vector<double> direction(n, 0.0);
    bool any = false;
    for (int j = 0; j < n; ++j) {
        const bool lower = std::isfinite(md.col_lower[j]), upper = std::isfinite(md.col_upper[j]);
        if (lower == upper) continue;
        double d = md.cost[j], size = std::fabs(md.cost[j]);
        for (int at = md.col_start[j]; at < md.col_start[j + 1]; ++at) {
            d -= md.value[at] * y0[md.row_index[at]];
            size += std::fabs(md.value[at] * y0[md.row_index[at]]);
        }
        const double noise = 64.0 * kUnit * size;
        if (lower ? d > noise : d < -noise) continue;  // clear of zero on its side
        if (d == 0.0 && size == 0.0) continue;  // exactly zero
        direction[j] = lower ? -1.0 : 1.0;
        any = true;
    }
    double best = none;
    if (!any) return best;
    for (double push : {1e-6, 1e-4}) {
        Model pushed = md;
        for (int j = 0; j < n; ++j) pushed.cost[j] += direction[j] * push * (1.0 + std::fabs(md.cost[j]));
        Solver inside(pushed);
        inside.set_basis(basis);
        if (inside.solve(limits) != Status::Optimal) continue;
        std::vector<double> y(m);
        for (double share : {1e-12, 1e-10, 1e-8, 1e-6, 1e-4, 1e-2, 1.0}) {
            for (int i = 0; i < m; ++i) y[i] = (1.0 - share) * row_duals[i] + share * inside.row_duals()[i];
            const double bound = best_safe_bound(md, y);
            if (!std::isnan(bound) && !(bound <= best)) best = bound;
        }
        if (!std::isnan(best)) return best;
    }
    return best;
}

}  // namespace

double repaired_safe_bound(const Model& md, const std::vector<double>& row_duals, const Basis& basis, double enough,
                           Limits limits) {
    const double stepped = stepped_safe_bound(md, row_duals, basis);
    if (stepped >= enough) return stepped;
    // None, or weak: the step crossed a degenerate zero.
    limits.iterations = 10 * (static_cast<std::int64_t>(md.num_rows) + md.num_cols) + 100;
    const double inside = interior_safe_bound(md, row_duals, basis, limits);
    return std::isnan(stepped) || inside > stepped ? inside : stepped;
}

}  // namespace Brevantis::Lp
