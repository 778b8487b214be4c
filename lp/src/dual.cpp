// The bounded dual simplex (Koberstein's thesis, ch. 3), from a dual
// feasible basis: every nonbasic variable at the bound its reduced cost
// picks. Each iteration
//   1. prices: the basic variable with the largest infeasibility squared
//      over its dual steepest-edge weight leaves, to the bound it violates;
//   2. computes row r of B^{-1} (rho) and the pivot row rho^T [A -I];
//   3. picks the entering variable by Harris' two-pass ratio test, the
//      largest pivot among the ratios within the tolerance-widened minimum;
//      none means the dual ray is unbounded: rho proves the LP infeasible;
//   4. updates reduced costs, basic values, weights and the factorization.
// On return Optimal the basis is primal feasible and dual feasible for the
// working costs (which may carry perturbations and shifts).
#include <algorithm>
#include <cmath>

#include "brevantis_lp/solver.h"

namespace Brevantis::Lp {

Status Solver::dual_loop() {
    const double tol_p = kPrimalFeasibilityTolerance, tol_d = kDualFeasibilityTolerance;
    const int total = n_ + m_;
    for (;;) {
        if (out_of_limits()) return status_;
        if (factor_.updates() >= kRefactorInterval) {
            refactor();
            compute_primal();
            compute_dual();
        }
        // 1. Pricing.
        int r = -1;
        double best = 0.0;
        for (int k = 0; k < m_; ++k) {
            const int j = head_[k];
            double infeasibility = 0.0;
            if (x_[j] < lower_[j] - tol_p)
                infeasibility = lower_[j] - x_[j];
            else if (x_[j] > upper_[j] + tol_p)
                infeasibility = x_[j] - upper_[j];
            else
                continue;
            const double score = infeasibility * infeasibility / weight_[k];
            if (score > best) {
                best = score;
                r = k;
            }
        }
        if (r < 0) return Status::Optimal;
        const int leaving = head_[r];
        const bool to_lower = x_[leaving] < lower_[leaving];
        const double target = to_lower ? lower_[leaving] : upper_[leaving];
        const double delta = x_[leaving] - target;
        const double sign = to_lower ? -1.0 : 1.0;  // the sign of delta

        // 2. rho = e_r^T B^{-1} and the pivot row.
        std::fill(rho_.begin(), rho_.end(), 0.0);
        rho_[r] = 1.0;
        factor_.btran(rho_);
        pivot_row(rho_);

        // 3. Harris' ratio test on d_j - theta * alpha_rj, theta of delta's sign.
        double bound = kInfinity;
        for (int j = 0; j < total; ++j) {
            if (position_[j] >= 0 || lower_[j] == upper_[j]) continue;
            const double a = sign * alpha_row_[j];
            const BasisStatus w = where_[j];
            const bool limits = (a > kPivotTolerance && w != BasisStatus::AtUpper) ||
                                (a < -kPivotTolerance && w != BasisStatus::AtLower);
            if (!limits) continue;
            const double ratio = (d_[j] + (a > 0.0 ? tol_d : -tol_d)) / a;
            bound = std::min(bound, ratio);
        }
        if (bound == kInfinity) {
            farkas_scaled_ = rho_;
            return Status::Infeasible;
        }
        int entering = -1;
        double largest = 0.0;
        for (int j = 0; j < total; ++j) {
            if (position_[j] >= 0 || lower_[j] == upper_[j]) continue;
            const double a = sign * alpha_row_[j];
            const BasisStatus w = where_[j];
            const bool limits = (a > kPivotTolerance && w != BasisStatus::AtUpper) ||
                                (a < -kPivotTolerance && w != BasisStatus::AtLower);
            if (!limits || d_[j] / a > bound) continue;
            if (std::fabs(a) > largest) {
                largest = std::fabs(a);
                entering = j;
            }
        }
        double step = d_[entering] / (sign * alpha_row_[entering]);
        if (step < 0.0) {
            // The entering reduced cost is slightly infeasible: shift its
            // cost to make it zero rather than step backwards.
            work_cost_[entering] -= d_[entering];
            d_[entering] = 0.0;
            step = 0.0;
        }

        // 4. The column, checked against the row.
        column(entering, alpha_);
        factor_.ftran(alpha_);
        const double pivot = alpha_[r];
        const double pivot_from_row = alpha_row_[entering];
        if (std::fabs(pivot - pivot_from_row) > kPivotAgreement * (1.0 + std::fabs(pivot))) {
            if (factor_.updates() > 0) {
                refactor();
                compute_primal();
                compute_dual();
                continue;
            }
        }
        ++iterations_;

        // Reduced costs.
        const double theta_d = sign * step;
        for (int j = 0; j < total; ++j)
            if (position_[j] < 0 && alpha_row_[j] != 0.0) d_[j] -= theta_d * alpha_row_[j];
        d_[entering] = 0.0;
        d_[leaving] = -theta_d;

        // Basic values.
        const double theta_p = delta / pivot;
        for (int k = 0; k < m_; ++k)
            if (alpha_[k] != 0.0) x_[head_[k]] -= theta_p * alpha_[k];
        x_[entering] += theta_p;
        x_[leaving] = target;

        // Dual steepest-edge weights (Forrest and Goldfarb's update).
        double rho_norm = 0.0;
        for (int k = 0; k < m_; ++k) rho_norm += rho_[k] * rho_[k];
        tau_ = rho_;
        factor_.ftran(tau_);
        const double weight_r = rho_norm;
        for (int k = 0; k < m_; ++k) {
            if (k == r || alpha_[k] == 0.0) continue;
            const double ratio = alpha_[k] / pivot;
            weight_[k] = std::max(weight_[k] + ratio * (ratio * weight_r - 2.0 * tau_[k]), 1e-4);
        }
        weight_[r] = std::max(weight_r / (pivot * pivot), 1e-4);

        swap_in(r, entering, leaving, to_lower ? BasisStatus::AtLower : BasisStatus::AtUpper, alpha_);
    }
}

}  // namespace Brevantis::Lp
