/*
 * Turns loose triplets into a compressed sparse column model, refuses malformed models, and
 * shrinks bounds without solving an LP. Checking and tightening are separate steps: the last
 * function indexes rows and columns without range checks and tells an absent bound only by its
 * being infinite, so it relies on a model that has been validated and had its huge bounds turned
 * into infinities. Faults in the input are thrown as std::invalid_argument, while a model found to
 * have no solution is reported by a false return.
 */
#include "brevantis_lp/model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "brevantis_lp/tolerances.h"

namespace Brevantis::Lp {

namespace {

[[noreturn]] void refuse(const std::string& what) { throw std::invalid_argument(what); }

// The shortest of %.15g and %.17g that reads back as v.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", v);
    // Seventeen significant digits always read back as the same double, so the second form needs
    // no check of its own. 0.1 stays "0.1".
    if (std::strtod(text, nullptr) != v) std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

void check_bounds(const char* kind, int index, double lower, double upper) {
    const std::string name = std::string(kind) + " " + std::to_string(index);
    // NaN is tested first because each comparison below is false for it and would let it through.
    // Equal bounds pass: they fix the column or row.
    if (std::isnan(lower) || std::isnan(upper)) refuse(name + " has a NaN bound");
    if (lower > upper)
        refuse(name + " has lower bound " + number(lower) + " above its upper bound " + number(upper));
    // A lower bound of plus infinity, or an upper one of minus infinity, would leave no finite
    // value to take. The usual open sides, -1e20 below and 1e20 above, pass.
    if (lower >= kInfiniteBound) refuse(name + " has an infinite lower bound " + number(lower));
    if (upper <= -kInfiniteBound) refuse(name + " has an infinite upper bound " + number(upper));
}

}  // namespace

Model Model::from_triplets(int num_cols, int num_rows, const std::vector<int>& rows,
                           const std::vector<int>& cols, const std::vector<double>& values) {
    if (num_cols < 0 || num_rows < 0) refuse("a model needs non-negative sizes");
    if (rows.size() != cols.size() || rows.size() != values.size())
        refuse("the triplets' rows, columns and values differ in length");
    Model model;
    model.num_cols = num_cols;
    model.num_rows = num_rows;
    // Triplets carry coefficients only, so costs start at zero and columns and rows start free;
    // the caller fills in the rest.
    model.cost.assign(num_cols, 0.0);
    model.col_lower.assign(num_cols, -kInfinity);
    model.col_upper.assign(num_cols, kInfinity);
    model.row_lower.assign(num_rows, -kInfinity);
    model.row_upper.assign(num_rows, kInfinity);
    // Count per column, then place; a dense marker per column finds the
    // repeats (the later value wins) in one pass.
    std::vector<int> count(num_cols + 1, 0);
    for (std::size_t t = 0; t < rows.size(); ++t) {
        if (cols[t] < 0 || cols[t] >= num_cols)
            refuse("entry " + std::to_string(t) + " names column " + std::to_string(cols[t]) +
                   " of a model with " + std::to_string(num_cols));
        if (rows[t] < 0 || rows[t] >= num_rows)
            refuse("entry " + std::to_string(t) + " names row " + std::to_string(rows[t]) +
                   " of a model with " + std::to_string(num_rows));
        // Counting one slot to the right lets the running sum below turn count[j] into the start
        // of column j. Entries in columns 0, 2, 2 of three give 0, 1, 0, 2 and then 0, 1, 1, 3.
        ++count[cols[t] + 1];
    }
    for (int j = 0; j < num_cols; ++j) count[j + 1] += count[j];
    // A separate write cursor per column, since count is still needed afterwards as the column
    // limits.
    std::vector<int> next(count.begin(), count.end() - 1);
    std::vector<int> row_of(rows.size());
    std::vector<double> val_of(rows.size());
    // Entries are placed in input order, so within a column a later triplet stays behind an
    // earlier one.
    for (std::size_t t = 0; t < rows.size(); ++t) {
        const int at = next[cols[t]]++;
        row_of[at] = rows[t];
        val_of[at] = values[t];
    }
    std::vector<int> seen(num_rows, -1);
    model.col_start.assign(1, 0);
    for (int j = 0; j < num_cols; ++j) {
        const int begin = static_cast<int>(model.row_index.size());
        for (int at = count[j]; at < count[j + 1]; ++at) {
            const int i = row_of[at];
            if (seen[i] >= begin) {
                model.value[seen[i]] = val_of[at];
            } else {
                seen[i] = static_cast<int>(model.row_index.size());
                model.row_index.push_back(i);
                model.value.push_back(val_of[at]);
            }
        }
        // Drop the entries that ended as exact zeros.
        int kept = begin;
        for (int at = begin; at < static_cast<int>(model.row_index.size()); ++at) {
            // A NaN compares unequal to zero and is kept, so validate() can still refuse it.
            if (model.value[at] == 0.0) continue;
            model.row_index[kept] = model.row_index[at];
            model.value[kept] = model.value[at];
            ++kept;
        }
        model.row_index.resize(kept);
        model.value.resize(kept);
        model.col_start.push_back(kept);
    }
    return model;
}

void validate(const Model& model) {
    const int n = model.num_cols, m = model.num_rows;
    if (n < 0 || m < 0) refuse("a model needs non-negative sizes");
    if (m > kMaxRows)
        refuse("the model has " + std::to_string(m) + " rows; the LP serves at most " +
               std::to_string(kMaxRows));
    auto sized = [](std::size_t have, int want, const char* what) {
        // A negative wanted size becomes a huge unsigned number here and matches no real vector,
        // so a negative last col_start is refused too.
        if (have != static_cast<std::size_t>(want))
            refuse(std::string(what) + " has " + std::to_string(have) + " entries, not " +
                   std::to_string(want));
    };
    sized(model.cost.size(), n, "cost");
    sized(model.col_lower.size(), n, "col_lower");
    sized(model.col_upper.size(), n, "col_upper");
    sized(model.row_lower.size(), m, "row_lower");
    sized(model.row_upper.size(), m, "row_upper");
    sized(model.col_start.size(), n + 1, "col_start");
    if (model.col_start[0] != 0) refuse("col_start must begin at 0");
    const int nnz = model.col_start[n];
    sized(model.row_index.size(), nnz, "row_index");
    sized(model.value.size(), nnz, "value");
    if (!std::isfinite(model.objective_offset)) refuse("the objective offset is not finite");
    // Holds the last column that touched each row. Column numbers differ, so it needs no clearing
    // between columns.
    std::vector<int> seen(m, -1);
    for (int j = 0; j < n; ++j) {
        const std::string name = "column " + std::to_string(j);
        // Written as a negated "within the limit" so that NaN, which fails every ordering, is
        // refused as well.
        if (!(std::fabs(model.cost[j]) <= kMaxCoefficient))
            refuse(name + " has cost " + number(model.cost[j]) + " (NaN, infinite or beyond 1e15)");
        check_bounds("column", j, model.col_lower[j], model.col_upper[j]);
        // Checked before the column's entries are read: starting at 0, never falling and never
        // passing nnz keeps each index below inside both arrays.
        if (model.col_start[j + 1] < model.col_start[j] || model.col_start[j + 1] > nnz)
            refuse("col_start is not non-decreasing at column " + std::to_string(j));
        for (int at = model.col_start[j]; at < model.col_start[j + 1]; ++at) {
            const int i = model.row_index[at];
            if (i < 0 || i >= m) refuse(name + " names row " + std::to_string(i));
            if (seen[i] == j) refuse(name + " has two entries in row " + std::to_string(i));
            seen[i] = j;
            const double a = model.value[at];
            if (!(std::fabs(a) <= kMaxCoefficient))
                refuse(name + " has coefficient " + number(a) + " in row " + std::to_string(i) +
                       " (NaN, infinite or beyond 1e15)");
        }
    }
    for (int i = 0; i < m; ++i) check_bounds("row", i, model.row_lower[i], model.row_upper[i]);
}

// Works on its own copy. Afterwards std::isfinite() alone tells whether a side is bounded.
Model normalized(Model model) {
    auto clip = [](std::vector<double>& lower, std::vector<double>& upper) {
        for (std::size_t k = 0; k < lower.size(); ++k) {
            if (lower[k] <= -kInfiniteBound) lower[k] = -kInfinity;
            if (upper[k] >= kInfiniteBound) upper[k] = kInfinity;
        }
    };
    clip(model.col_lower, model.col_upper);
    clip(model.row_lower, model.row_upper);
    return model;
}

// The LP then sees boxes that its safe bound can use where the model left
// a column free (x >= 0 written as a row).
bool tighten_bounds(Model& lp, const std::vector<char>& integer) {
    // The model is changed in place, and a false return leaves it partly tightened. A true return
    // means only that no contradiction turned up, not that a feasible point exists.
    const int n = lp.num_cols, m = lp.num_rows;
    for (int j = 0; j < n; ++j) {
        if (!integer[j]) continue;
        // The tolerance keeps a bound that is an integer but for rounding from jumping a whole
        // unit: 3.0000000001 gives 3, not 4. Bounds 2.3 and 2.7 become 3 and 2, which cross, so
        // the model has no integral point.
        if (std::isfinite(lp.col_lower[j])) lp.col_lower[j] = std::ceil(lp.col_lower[j] - kIntegralityTolerance);
        if (std::isfinite(lp.col_upper[j])) lp.col_upper[j] = std::floor(lp.col_upper[j] + kIntegralityTolerance);
        if (lp.col_lower[j] > lp.col_upper[j]) return false;
    }
    // The rows by row.
    std::vector<int> start(m + 1, 0), cols(lp.num_nonzeros());
    std::vector<double> vals(lp.num_nonzeros());
    for (int at = 0; at < lp.num_nonzeros(); ++at) ++start[lp.row_index[at] + 1];
    for (int i = 0; i < m; ++i) start[i + 1] += start[i];
    std::vector<int> next(start.begin(), start.end() - 1);
    for (int j = 0; j < n; ++j)
        for (int at = lp.col_start[j]; at < lp.col_start[j + 1]; ++at) {
            const int to = next[lp.row_index[at]]++;
            cols[to] = j;
            vals[to] = lp.value[at];
        }
    // A row over integer columns with integer coefficients takes only
    // multiples of their greatest common divisor g: its sides round inward
    // to those, and a side range without one proves the model infeasible
    // (2x + 4y = 9), which no branching on unbounded columns ever would.
    for (int i = 0; i < m; ++i) {
        // Zero serves both as the start of the divisor and as the mark of a row this rounding
        // can't use, such as one with a continuous column.
        long long g = 0;
        for (int at = start[i]; at < start[i + 1]; ++at) {
            const double a = std::fabs(vals[at]);
            if (!integer[cols[at]] || a != std::floor(a) || a > 1e9) {
                g = 0;
                break;
            }
            // Euclid's algorithm, folding one coefficient at a time into g. With g = 4 and a = 6
            // the pair (x, y) goes (6, 4), (4, 2), (2, 0), leaving 2.
            long long x = static_cast<long long>(a), y = g;
            while (y != 0) std::swap(x %= y, y);
            g = x;
        }
        if (g == 0) continue;
        const double step = static_cast<double>(g);
        // For 2x + 4y = 9 the step is 2 and 9 / 2 = 4.5, so the lower side becomes 10 and the
        // upper 8. The 1e-9 keeps a quotient just off an integer from rounding to the next one.
        if (std::isfinite(lp.row_lower[i])) lp.row_lower[i] = std::ceil(lp.row_lower[i] / step - 1e-9) * step;
        if (std::isfinite(lp.row_upper[i])) lp.row_upper[i] = std::floor(lp.row_upper[i] / step + 1e-9) * step;
        if (lp.row_lower[i] > lp.row_upper[i]) return false;
    }
    // The least and greatest a * x_j over the column's box. A negative coefficient swaps the
    // bounds, and an infinite bound gives an infinite term.
    auto lower_term = [&](double a, int j) { return a > 0.0 ? a * lp.col_lower[j] : a * lp.col_upper[j]; };
    auto upper_term = [&](double a, int j) { return a > 0.0 ? a * lp.col_upper[j] : a * lp.col_lower[j]; };
    // A new bound for column j, kept when it is tighter by more than noise.
    auto offer = [&](int j, bool upper, double v) {
        if (!std::isfinite(v) || std::fabs(v) > kLargestImpliedBound) return false;
        // A reference into the model, so an accepted bound serves the rows that follow in the same
        // pass.
        double& bound = upper ? lp.col_upper[j] : lp.col_lower[j];
        if (integer[j]) v = upper ? std::floor(v + kIntegralityTolerance) : std::ceil(v - kIntegralityTolerance);
        // Without a minimum gain, rows could keep shaving slivers off each other's bounds and use
        // up the passes.
        const double noise = 1e-7 * (1.0 + std::fabs(v));
        if (upper ? v < bound - noise : v > bound + noise) {
            bound = v;
            return true;
        }
        return false;
    };
    for (int pass = 0; pass < kPropagationPasses; ++pass) {
        bool changed = false;
        for (int i = 0; i < m; ++i) {
            double min_sum = 0.0, max_sum = 0.0, magnitude = 0.0;
            if (std::isfinite(lp.row_lower[i])) magnitude += std::fabs(lp.row_lower[i]);
            if (std::isfinite(lp.row_upper[i])) magnitude += std::fabs(lp.row_upper[i]);
            int min_infinite = 0, max_infinite = 0;
            for (int at = start[i]; at < start[i + 1]; ++at) {
                const double lo = lower_term(vals[at], cols[at]), hi = upper_term(vals[at], cols[at]);
                // Infinite terms are counted, not added: subtracting one back out of a sum would
                // give NaN.
                if (std::isfinite(lo)) min_sum += lo, magnitude += std::fabs(lo); else ++min_infinite;
                if (std::isfinite(hi)) max_sum += hi, magnitude += std::fabs(hi); else ++max_infinite;
            }
            // Finite terms can still overflow when added up; such a row gives no usable sums.
            if (!std::isfinite(magnitude)) continue;
            for (int at = start[i]; at < start[i + 1]; ++at) {
                const int j = cols[at];
                const double a = vals[at];
                // Taken before either offer below changes column j, so they equal the terms
                // already in the sums. Columns tightened earlier in this row remain in the sums
                // with their older, wider bounds, which gives a weaker bound but a valid one.
                const double lo = lower_term(a, j), hi = upper_term(a, j);
                // Scaled by the size of the terms summed, where rounding arises, and divided by
                // |a| as the bound itself is.
                const double margin = kImpliedMargin * (magnitude + 1.0) / std::fabs(a);
                // a x_j <= side - (least activity of the others) on the upper
                // side, >= side - (greatest activity) on the lower: a bound on
                // x_j whose direction the sign of a turns.
                auto offer_side = [&](double side, double sum, int infinite, double term, bool upper_side) {
                    if (!std::isfinite(side)) return false;
                    double rest = kInfinity;
                    // With x + y <= 10, x >= 4 and y >= 3 the least sum is 7; without x's term 3
                    // is left, so x <= 7 plus the margin. If x's term is the only infinite one,
                    // the sum already excludes it; an infinite term elsewhere gives no bound.
                    if (infinite == 0) rest = sum - term;
                    else if (infinite == 1 && !std::isfinite(term)) rest = sum;
                    if (!std::isfinite(rest)) return false;
                    const double v = (side - rest) / a;
                    // From -2x <= 6 comes v = -3, a lower bound although it stems from the upper
                    // side. The margin then moves it outward, down.
                    const bool upper = (a > 0.0) == upper_side;
                    return offer(j, upper, upper ? v + margin : v - margin);
                };
                // The compound assignment always evaluates its right side, so both sides of the
                // row are tried even after a change.
                changed |= offer_side(lp.row_upper[i], min_sum, min_infinite, lo, true);
                changed |= offer_side(lp.row_lower[i], max_sum, max_infinite, hi, false);
                if (lp.col_lower[j] > lp.col_upper[j]) return false;
            }
        }
        // A full pass without a change would repeat itself exactly, so the remaining passes are
        // skipped.
        if (!changed) break;
    }
    return true;
}

}  // namespace Brevantis::Lp
