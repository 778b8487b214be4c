// The solver's setup and bookkeeping: scaling, the basis and its
// factorization, the point and duals computed afresh, and the answer in the
// model's units. The loops themselves are in dual.cpp and primal.cpp.
#include "brevantis_lp/solver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace Brevantis::Lp {

const char* to_string(Status status) {
    switch (status) {
        case Status::Optimal: return "optimal";
        case Status::Infeasible: return "infeasible";
        case Status::Unbounded: return "unbounded";
        case Status::IterationLimit: return "iteration limit";
        case Status::TimeLimit: return "time limit";
        case Status::Interrupted: return "interrupted";
    }
    return "unknown";
}

namespace {

// Cleaning passes (loop, fresh factorization, check) before the solver
// settles for the loop's own word.
constexpr int kMaxPasses = 8;

double power_of_two(double v) { return std::ldexp(1.0, static_cast<int>(std::lround(std::log2(v)))); }

}  // namespace

Solver::Solver(const Model& model, Options options)
    : model_(normalized(model)), options_(std::move(options)) {
    validate(model_);
    n_ = model_.num_cols;
    m_ = model_.num_rows;
    rng_ = options_.seed * 0x9E3779B97F4A7C15ull + 1;
    scale_model();
    slack_basis();
}

// Geometric scaling of rows and columns in turn, then the columns
// equilibrated to a largest entry of 1; every factor a power of two, so
// that scaling rounds nothing.
void Solver::scale_model() {
    const int n = n_, m = m_;
    col_scale_.assign(n, 1.0);
    row_scale_.assign(m, 1.0);
    const auto& start = model_.col_start;
    const auto& index = model_.row_index;
    const auto& value = model_.value;
    if (options_.scale && model_.num_nonzeros() > 0) {
        std::vector<double> row_min(m), row_max(m);
        for (int pass = 0; pass < 6; ++pass) {
            std::fill(row_min.begin(), row_min.end(), kInfinity);
            std::fill(row_max.begin(), row_max.end(), 0.0);
            for (int j = 0; j < n; ++j)
                for (int at = start[j]; at < start[j + 1]; ++at) {
                    const double v = std::fabs(value[at]) * col_scale_[j];
                    row_min[index[at]] = std::min(row_min[index[at]], v);
                    row_max[index[at]] = std::max(row_max[index[at]], v);
                }
            for (int i = 0; i < m; ++i)
                if (row_max[i] > 0.0) row_scale_[i] = 1.0 / std::sqrt(row_min[i] * row_max[i]);
            for (int j = 0; j < n; ++j) {
                double lo = kInfinity, hi = 0.0;
                for (int at = start[j]; at < start[j + 1]; ++at) {
                    const double v = std::fabs(value[at]) * row_scale_[index[at]];
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
                if (hi > 0.0) col_scale_[j] = 1.0 / std::sqrt(lo * hi);
            }
        }
        for (int i = 0; i < m; ++i) row_scale_[i] = power_of_two(row_scale_[i]);
        for (int j = 0; j < n; ++j) {
            double hi = 0.0;
            for (int at = start[j]; at < start[j + 1]; ++at)
                hi = std::max(hi, std::fabs(value[at]) * row_scale_[index[at]]);
            col_scale_[j] = hi > 0.0 ? power_of_two(1.0 / hi) : 1.0;
        }
    }
    a_start_ = start;
    a_index_ = index;
    a_value_.resize(value.size());
    for (int j = 0; j < n; ++j)
        for (int at = start[j]; at < start[j + 1]; ++at)
            a_value_[at] = value[at] * row_scale_[index[at]] * col_scale_[j];
    // The row-wise copy, for the pivot row.
    r_start_.assign(m + 1, 0);
    for (int at = 0; at < model_.num_nonzeros(); ++at) ++r_start_[index[at] + 1];
    for (int i = 0; i < m; ++i) r_start_[i + 1] += r_start_[i];
    r_index_.resize(a_index_.size());
    r_value_.resize(a_value_.size());
    std::vector<int> next(r_start_.begin(), r_start_.end() - 1);
    for (int j = 0; j < n; ++j)
        for (int at = start[j]; at < start[j + 1]; ++at) {
            const int to = next[index[at]]++;
            r_index_[to] = j;
            r_value_[to] = a_value_[at];
        }
    const int total = n + m;
    lower_.resize(total);
    upper_.resize(total);
    cost_.assign(total, 0.0);
    for (int j = 0; j < n; ++j) {
        lower_[j] = model_.col_lower[j] / col_scale_[j];
        upper_[j] = model_.col_upper[j] / col_scale_[j];
        cost_[j] = model_.cost[j] * col_scale_[j];
    }
    for (int i = 0; i < m; ++i) {
        lower_[n + i] = model_.row_lower[i] * row_scale_[i];
        upper_[n + i] = model_.row_upper[i] * row_scale_[i];
    }
    work_cost_ = cost_;
    x_.assign(total, 0.0);
    d_.assign(total, 0.0);
    y_.assign(m, 0.0);
    rho_.assign(m, 0.0);
    alpha_.assign(m, 0.0);
    tau_.assign(m, 0.0);
    alpha_row_.assign(total, 0.0);
    alpha_row_size_.assign(total, 0.0);
}

void Solver::slack_basis() {
    const int total = n_ + m_;
    head_.resize(m_);
    position_.assign(total, -1);
    where_.assign(total, BasisStatus::AtLower);
    for (int i = 0; i < m_; ++i) {
        head_[i] = n_ + i;
        position_[n_ + i] = i;
        where_[n_ + i] = BasisStatus::Basic;
    }
    // A nonbasic column starts at the bound its cost picks, which makes it
    // dual feasible under the slack basis whenever it has that bound.
    for (int j = 0; j < n_; ++j) {
        where_[j] = cost_[j] < 0.0 ? BasisStatus::AtUpper : BasisStatus::AtLower;
        place_nonbasic(j);
    }
    weight_.assign(m_, 1.0);
    factored_ = false;
}

// A nonbasic variable at the bound its status names; at the other one, or
// at zero, when that bound is infinite.
void Solver::place_nonbasic(int j) {
    const bool has_lower = std::isfinite(lower_[j]), has_upper = std::isfinite(upper_[j]);
    BasisStatus& w = where_[j];
    if (w == BasisStatus::AtUpper && !has_upper) w = BasisStatus::AtLower;
    if (w == BasisStatus::AtLower && !has_lower) w = has_upper ? BasisStatus::AtUpper : BasisStatus::Free;
    if (w == BasisStatus::Free && has_lower) w = BasisStatus::AtLower;
    if (w == BasisStatus::Free && has_upper) w = BasisStatus::AtUpper;
    x_[j] = w == BasisStatus::AtLower ? lower_[j] : w == BasisStatus::AtUpper ? upper_[j] : 0.0;
}

void Solver::set_bounds(int j, double lower, double upper) {
    if (lower <= -kInfiniteBound) lower = -kInfinity;
    if (upper >= kInfiniteBound) upper = kInfinity;
    const bool col = j < n_;
    const int k = col ? j : j - n_;
    const std::string name = (col ? "column " : "row ") + std::to_string(k);
    if (std::isnan(lower) || std::isnan(upper)) throw std::invalid_argument(name + " gets a NaN bound");
    if (lower > upper) throw std::invalid_argument(name + " gets a lower bound above its upper bound");
    if (lower == kInfinity || upper == -kInfinity)
        throw std::invalid_argument(name + " gets an infinite bound on the wrong side");
    const double scale = col ? 1.0 / col_scale_[k] : row_scale_[k];
    if (col) {
        model_.col_lower[k] = lower;
        model_.col_upper[k] = upper;
    } else {
        model_.row_lower[k] = lower;
        model_.row_upper[k] = upper;
    }
    lower_[j] = lower * scale;
    upper_[j] = upper * scale;
    if (position_[j] < 0) place_nonbasic(j);
}

void Solver::set_col_bounds(int col, double lower, double upper) {
    if (col < 0 || col >= n_) throw std::invalid_argument("no column " + std::to_string(col));
    set_bounds(col, lower, upper);
}

void Solver::set_row_bounds(int row, double lower, double upper) {
    if (row < 0 || row >= m_) throw std::invalid_argument("no row " + std::to_string(row));
    set_bounds(n_ + row, lower, upper);
}

Basis Solver::basis() const {
    Basis basis;
    basis.cols.assign(where_.begin(), where_.begin() + n_);
    basis.rows.assign(where_.begin() + n_, where_.end());
    return basis;
}

void Solver::set_basis(const Basis& basis) {
    if (basis.cols.size() != static_cast<std::size_t>(n_) ||
        basis.rows.size() != static_cast<std::size_t>(m_))
        throw std::invalid_argument("a basis needs one status per column and per row");
    const int basic = static_cast<int>(
        std::count(basis.cols.begin(), basis.cols.end(), BasisStatus::Basic) +
        std::count(basis.rows.begin(), basis.rows.end(), BasisStatus::Basic));
    if (basic != m_)
        throw std::invalid_argument("a basis needs " + std::to_string(m_) + " basic entries, not " +
                                    std::to_string(basic));
    std::copy(basis.cols.begin(), basis.cols.end(), where_.begin());
    std::copy(basis.rows.begin(), basis.rows.end(), where_.begin() + n_);
    int at = 0;
    for (int j = 0; j < n_ + m_; ++j) {
        if (where_[j] == BasisStatus::Basic) {
            head_[at] = j;
            position_[j] = at++;
        } else {
            position_[j] = -1;
            place_nonbasic(j);
        }
    }
    weight_.assign(m_, 1.0);
    factored_ = false;
}

void Solver::column(int j, std::vector<double>& out) const {
    std::fill(out.begin(), out.end(), 0.0);
    if (j < n_) {
        for (int at = a_start_[j]; at < a_start_[j + 1]; ++at) out[a_index_[at]] = a_value_[at];
    } else {
        out[j - n_] = -1.0;
    }
}

// Factors the basis; a dependent column makes way for the slack of a row
// that no pivot took, and the basis is factored again.
void Solver::refactor() {
    for (int attempt = 0;; ++attempt) {
        const bool ok = factor_.factor(m_, [&](int k, double* out) {
            const int j = head_[k];
            if (j < n_) {
                for (int at = a_start_[j]; at < a_start_[j + 1]; ++at) out[a_index_[at]] = a_value_[at];
            } else {
                out[j - n_] = -1.0;
            }
        });
        ++factorizations_;
        if (ok) break;
        if (attempt > m_) throw std::runtime_error("the basis cannot be repaired");
        const auto& dependent = factor_.dependent();
        const auto& uncovered = factor_.uncovered();
        for (std::size_t t = 0; t < dependent.size() && t < uncovered.size(); ++t) {
            const int at = dependent[t];
            const int slack = n_ + uncovered[t];
            const int old = head_[at];
            if (position_[slack] >= 0) continue;
            position_[old] = -1;
            where_[old] = BasisStatus::AtLower;
            place_nonbasic(old);
            head_[at] = slack;
            position_[slack] = at;
            where_[slack] = BasisStatus::Basic;
            weight_[at] = 1.0;
        }
    }
    factored_ = true;
}

// x_B = B^{-1} (-N x_N), since [A -I] x = 0.
void Solver::compute_primal() {
    std::vector<double>& rhs = alpha_;
    std::fill(rhs.begin(), rhs.end(), 0.0);
    for (int j = 0; j < n_; ++j) {
        if (position_[j] >= 0 || x_[j] == 0.0) continue;
        for (int at = a_start_[j]; at < a_start_[j + 1]; ++at) rhs[a_index_[at]] -= a_value_[at] * x_[j];
    }
    for (int i = 0; i < m_; ++i)
        if (position_[n_ + i] < 0) rhs[i] += x_[n_ + i];
    factor_.ftran(rhs);
    for (int k = 0; k < m_; ++k) x_[head_[k]] = rhs[k];
}

// y = B^{-T} c_B and d = c - [A -I]^T y.
void Solver::compute_dual() {
    for (int k = 0; k < m_; ++k) y_[k] = work_cost_[head_[k]];
    factor_.btran(y_);
    for (int j = 0; j < n_; ++j) {
        if (position_[j] >= 0) {
            d_[j] = 0.0;
            continue;
        }
        double sum = work_cost_[j];
        for (int at = a_start_[j]; at < a_start_[j + 1]; ++at) sum -= a_value_[at] * y_[a_index_[at]];
        d_[j] = sum;
    }
    for (int i = 0; i < m_; ++i) d_[n_ + i] = position_[n_ + i] >= 0 ? 0.0 : work_cost_[n_ + i] + y_[i];
}

// Boxed nonbasic variables go to the bound their reduced cost picks.
// Returns whether any moved (the basic values then need computing again).
bool Solver::flip_to_dual_feasible() {
    bool moved = false;
    for (int j = 0; j < n_ + m_; ++j) {
        if (position_[j] >= 0 || lower_[j] == upper_[j]) continue;
        if (!std::isfinite(lower_[j]) || !std::isfinite(upper_[j])) continue;
        if (where_[j] == BasisStatus::AtLower && d_[j] < -kDualFeasibilityTolerance) {
            where_[j] = BasisStatus::AtUpper;
            x_[j] = upper_[j];
            moved = true;
        } else if (where_[j] == BasisStatus::AtUpper && d_[j] > kDualFeasibilityTolerance) {
            where_[j] = BasisStatus::AtLower;
            x_[j] = lower_[j];
            moved = true;
        }
    }
    return moved;
}

double Solver::primal_infeasibility() const {
    double worst = 0.0;
    for (int k = 0; k < m_; ++k) {
        const int j = head_[k];
        worst = std::max({worst, lower_[j] - x_[j], x_[j] - upper_[j]});
    }
    return worst;
}

double Solver::dual_infeasibility() const {
    double worst = 0.0;
    for (int j = 0; j < n_ + m_; ++j) {
        if (position_[j] >= 0 || lower_[j] == upper_[j]) continue;
        switch (where_[j]) {
            case BasisStatus::AtLower: worst = std::max(worst, -d_[j]); break;
            case BasisStatus::AtUpper: worst = std::max(worst, d_[j]); break;
            default: worst = std::max(worst, std::fabs(d_[j])); break;
        }
    }
    return worst;
}

// Moves each nonbasic cost away from dual infeasibility by a small random
// amount, so that ties among the dual ratios are rare and the dual simplex
// does not stall on a degenerate vertex. The true costs come back before
// the answer, and the primal simplex cleans up what that changes.
void Solver::perturb_costs() {
    for (int j = 0; j < n_ + m_; ++j) {
        if (position_[j] >= 0 || lower_[j] == upper_[j] || where_[j] == BasisStatus::Free) continue;
        rng_ ^= rng_ << 13;
        rng_ ^= rng_ >> 7;
        rng_ ^= rng_ << 17;
        const double random = static_cast<double>(rng_ >> 11) * 0x1.0p-53;
        const double delta = kCostPerturbation * (1.0 + std::fabs(cost_[j])) * (1.0 + random);
        work_cost_[j] += where_[j] == BasisStatus::AtLower ? delta : -delta;
    }
}

bool Solver::out_of_limits() {
    if (limits_.stop && limits_.stop->load(std::memory_order_relaxed)) {
        status_ = Status::Interrupted;
        return true;
    }
    if (limits_.iterations >= 0 && iterations_ >= limits_.iterations) {
        status_ = Status::IterationLimit;
        return true;
    }
    if (limits_.seconds < kInfinity) {
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started_;
        if (spent.count() >= limits_.seconds) {
            status_ = Status::TimeLimit;
            return true;
        }
    }
    return false;
}

// alpha_row = rho^T [A -I], by rows, so that a sparse rho costs little.
// Beside it, the size of each entry's terms, which tells a true small
// entry from what rounding leaves of a zero.
void Solver::pivot_row(const std::vector<double>& rho) {
    std::fill(alpha_row_.begin(), alpha_row_.end(), 0.0);
    std::fill(alpha_row_size_.begin(), alpha_row_size_.end(), 0.0);
    for (int i = 0; i < m_; ++i) {
        const double r = rho[i];
        if (r == 0.0) continue;
        for (int at = r_start_[i]; at < r_start_[i + 1]; ++at) {
            const double term = r * r_value_[at];
            alpha_row_[r_index_[at]] += term;
            alpha_row_size_[r_index_[at]] += std::fabs(term);
        }
        alpha_row_[n_ + i] = -r;
        alpha_row_size_[n_ + i] = std::fabs(r);
    }
}

void Solver::swap_in(int position, int entering, int leaving, BasisStatus leaving_status,
                     const std::vector<double>& alpha) {
    factor_.update(position, alpha);
    head_[position] = entering;
    position_[entering] = position;
    where_[entering] = BasisStatus::Basic;
    position_[leaving] = -1;
    where_[leaving] = leaving_status;
}

void Solver::log(const std::string& line) const {
    if (options_.log) options_.log(line);
}

// One solve: the loop the start calls for (the dual simplex from a dual
// feasible basis, else the primal), then passes that factor the basis
// afresh, take the true costs back and check both feasibilities, until both
// hold or a loop ends otherwise.
Status Solver::solve(const Limits& limits) {
    limits_ = limits;
    started_ = std::chrono::steady_clock::now();
    iterations_ = 0;
    farkas_scaled_.clear();
    ray_scaled_.clear();
    for (int j = 0; j < n_ + m_; ++j)
        if (position_[j] < 0) place_nonbasic(j);
    Status status = Status::Optimal;
    for (int pass = 0;; ++pass) {
        // A warm start keeps the factorization and its updates (a node of
        // a tree changes only bounds); a later pass checks on a fresh one.
        if (!factored_ || (pass > 0 && factor_.updates() > 0) || factor_.updates() >= kRefactorInterval)
            refactor();
        work_cost_ = cost_;
        compute_primal();
        compute_dual();
        if (flip_to_dual_feasible()) compute_primal();
        fresh_ = factor_.updates() == 0;
        const double primal = primal_infeasibility(), dual = dual_infeasibility();
        if (primal <= kPrimalFeasibilityTolerance && dual <= kDualFeasibilityTolerance) {
            status = Status::Optimal;
            break;
        }
        if (pass == kMaxPasses) break;  // numerical trouble: the loops' word stands
        if (dual <= kDualFeasibilityTolerance) {
            if (pass == 0 && options_.perturb) {
                perturb_costs();
                compute_dual();
            }
            status = dual_loop();
        } else {
            status = primal_loop();
        }
        if (status != Status::Optimal) break;
    }
    status_ = status;
    finish();
    total_iterations_ += iterations_;
    if (options_.log) {
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started_;
        char line[160];
        std::snprintf(line, sizeof line, "LP %s: objective %.10g, %lld iterations, %.3f s",
                      to_string(status_), objective_, static_cast<long long>(iterations_), spent.count());
        log(line);
    }
    return status_;
}

// The answer in the model's units: nonbasic columns exactly at their
// bounds, row activities and reduced costs computed from the unscaled rows.
void Solver::finish() {
    const Model& md = model_;
    col_value_.resize(n_);
    for (int j = 0; j < n_; ++j) {
        switch (position_[j] >= 0 ? BasisStatus::Basic : where_[j]) {
            case BasisStatus::AtLower: col_value_[j] = md.col_lower[j]; break;
            case BasisStatus::AtUpper: col_value_[j] = md.col_upper[j]; break;
            default: col_value_[j] = x_[j] * col_scale_[j]; break;
        }
    }
    row_activity_.assign(m_, 0.0);
    objective_ = md.objective_offset;
    for (int j = 0; j < n_; ++j) {
        objective_ += md.cost[j] * col_value_[j];
        for (int at = md.col_start[j]; at < md.col_start[j + 1]; ++at)
            row_activity_[md.row_index[at]] += md.value[at] * col_value_[j];
    }
    // The duals of the true costs, whatever the loops ended with.
    work_cost_ = cost_;
    if (factored_) compute_dual();
    row_dual_.resize(m_);
    for (int i = 0; i < m_; ++i) row_dual_[i] = y_[i] * row_scale_[i];
    reduced_cost_.resize(n_);
    for (int j = 0; j < n_; ++j) {
        double sum = md.cost[j];
        for (int at = md.col_start[j]; at < md.col_start[j + 1]; ++at)
            sum -= md.value[at] * row_dual_[md.row_index[at]];
        reduced_cost_[j] = sum;
    }
    farkas_.clear();
    ray_.clear();
    if (status_ == Status::Infeasible && !farkas_scaled_.empty()) proves_infeasible(farkas_scaled_, &farkas_);
    if (status_ == Status::Unbounded && !ray_scaled_.empty()) {
        ray_.resize(n_);
        double largest = 0.0;
        for (int j = 0; j < n_; ++j) {
            ray_[j] = ray_scaled_[j] * col_scale_[j];
            largest = std::max(largest, std::fabs(ray_[j]));
        }
        if (largest > 0.0)
            for (double& r : ray_) r /= largest;
    }
}

// The row multipliers in the model's units, oriented and cleaned (the
// multipliers far below the largest are rounding noise on true zeros,
// which can meet an infinite side where a zero would not), when some such
// form proves the model infeasible; the raw ones otherwise.
bool Solver::proves_infeasible(const std::vector<double>& scaled, std::vector<double>* out) const {
    std::vector<double> raw(m_);
    double largest = 0.0;
    for (int i = 0; i < m_; ++i) {
        raw[i] = scaled[i] * row_scale_[i];
        largest = std::max(largest, std::fabs(raw[i]));
    }
    std::vector<double> clean = raw;
    for (double& y : clean)
        if (std::fabs(y) <= 1e-9 * largest) y = 0.0;
    for (const std::vector<double>* candidate : {&clean, &raw}) {
        for (double sign : {1.0, -1.0}) {
            std::vector<double> y = *candidate;
            for (double& v : y) v *= sign;
            if (farkas_gap(y) < 0.0) {
                if (out) *out = std::move(y);
                return true;
            }
        }
    }
    if (out) *out = std::move(raw);
    return false;
}

// max over the column box of (A^T y) x minus min over the row ranges of
// y r, plus a margin for rounding: negative when y proves the rows and
// bounds incompatible. A column sum that cancels to rounding noise of its
// terms counts as the zero it is.
double Solver::farkas_gap(const std::vector<double>& y) const {
    const Model& md = model_;
    double box_max = 0.0, rows_min = 0.0, rounding = 0.0;
    for (int j = 0; j < n_; ++j) {
        double z = 0.0, size = 0.0;
        for (int at = md.col_start[j]; at < md.col_start[j + 1]; ++at) {
            const double term = md.value[at] * y[md.row_index[at]];
            z += term;
            size += std::fabs(term);
        }
        if (std::fabs(z) <= 1e-12 * size) continue;
        const double bound = z > 0.0 ? md.col_upper[j] : md.col_lower[j];
        box_max += z * bound;
        rounding += size * std::fabs(bound);
    }
    for (int i = 0; i < m_; ++i) {
        if (y[i] == 0.0) continue;
        const double term = y[i] * (y[i] > 0.0 ? md.row_lower[i] : md.row_upper[i]);
        rows_min += term;
        rounding += std::fabs(term);
    }
    // Short of a margin for the rounding of the sums, no proof.
    const double gap = box_max - rows_min + 1e-12 * rounding;
    return std::isnan(gap) ? kInfinity : gap;
}

// The model's cost along a column direction of the scaled model, against
// the rounding of its sum.
bool Solver::cost_falls_along(const std::vector<double>& scaled) const {
    double slope = 0.0, size = 0.0;
    for (int j = 0; j < n_; ++j) {
        const double term = model_.cost[j] * scaled[j] * col_scale_[j];
        slope += term;
        size += std::fabs(term);
    }
    return slope < -1e-12 * size;
}

double Solver::safe_bound() const {
    const double plain = safe_objective_bound(model_, row_dual_);
    if (!std::isnan(plain) || row_dual_.size() != static_cast<std::size_t>(m_)) return plain;
    // A column that the model leaves free may have bounds in its rows (x >= 0
    // written as a row): its reduced cost, zero but for rounding, then has a
    // side to fall on.
    Model implied = model_;
    if (!tighten_bounds(implied, std::vector<char>(n_, 0))) return plain;
    Limits limits;
    limits.stop = limits_.stop;
    return repaired_safe_bound(implied, row_dual_, basis(), objective_ - 1e-9 * (1.0 + std::fabs(objective_)),
                               limits);
}

}  // namespace Brevantis::Lp
