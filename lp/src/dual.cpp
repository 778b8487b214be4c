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

// Harris' two passes over the pivot row: the tolerance-widened smallest
// ratio, then the largest pivot among the ratios within it. -1: nothing
// limits the dual step.
int Solver::dual_ratio_test(double sign, double pivot_tolerance) const {
    const double tol_d = kDualFeasibilityTolerance;
    const int total = n_ + m_;
    auto limits = [&](int j, double a) {
        const BasisStatus w = where_[j];
        if (std::fabs(a) <= kNoise * alpha_row_size_[j]) return false;  // a zero, but for rounding
        return (a > pivot_tolerance && w != BasisStatus::AtUpper) ||
               (a < -pivot_tolerance && w != BasisStatus::AtLower);
    };
    double bound = kInfinity;
    for (int j = 0; j < total; ++j) {
        if (position_[j] >= 0 || lower_[j] == upper_[j]) continue;
        const double a = sign * alpha_row_[j];
        if (limits(j, a)) bound = std::min(bound, (d_[j] + (a > 0.0 ? tol_d : -tol_d)) / a);
    }
    if (bound == kInfinity) return -1;
    int entering = -1;
    double largest = 0.0;
    for (int j = 0; j < total; ++j) {
        if (position_[j] >= 0 || lower_[j] == upper_[j]) continue;
        const double a = sign * alpha_row_[j];
        if (!limits(j, a) || d_[j] / a > bound) continue;
        if (std::fabs(a) > largest) {
            largest = std::fabs(a);
            entering = j;
        }
    }
    return entering;
}

Status Solver::dual_loop() {
    const double tol_p = kPrimalFeasibilityTolerance;
    const int total = n_ + m_;
    int rejected = 0;  // pivots refused as noise
    int tiny_pivots = 0;
    int degenerate = 0, perturbations = 0;
    const int stall_limit = 100 + n_ + m_;
    for (;;) {
        if (out_of_limits()) return status_;
        if (factor_.updates() >= kRefactorInterval) {
            refactor();
            compute_primal();
            compute_dual();
            fresh_ = true;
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
        int entering;
    ratio_test:
        entering = -1;
        for (double pivot_tolerance : {kPivotTolerance, kProofPivotTolerance}) {
            entering = dual_ratio_test(sign, pivot_tolerance);
            if (entering >= 0) {
                // As in the primal loop: a few tiny pivots are steps, many a loop.
                if (pivot_tolerance == kProofPivotTolerance && ++tiny_pivots > 20)
                    return Status::IterationLimit;
                break;
            }
        }
        if (entering < 0) {
            // A proof rests on values computed afresh, not updated.
            if (!fresh_) {
                refactor();
                compute_primal();
                compute_dual();
                fresh_ = true;
                continue;
            }
            // rho proves infeasibility unless the tolerances passed over a
            // real pivot (a badly scaled row); the primal phase then decides.
            if (!proves_infeasible(rho_, nullptr)) return primal_loop();
            farkas_scaled_ = rho_;
            return Status::Infeasible;
        }
        double step = d_[entering] / (sign * alpha_row_[entering]);
        // Stalling on a degenerate vertex: perturb the costs (once more if
        // the solve started perturbed), then give up after as long again.
        if (step > 0.0) {
            degenerate = 0;
        } else if (++degenerate > stall_limit) {
            if (perturbations > 1) return Status::IterationLimit;  // no proof either way
            ++perturbations;
            perturb_costs();
            compute_dual();
            degenerate = 0;
            continue;
        }
        if (step < 0.0) {
            // The entering reduced cost is slightly infeasible: shift its
            // cost to make it zero rather than step backwards.
            work_cost_[entering] -= d_[entering];
            d_[entering] = 0.0;
            step = 0.0;
        }

        // 4. The column, checked against the row: a disagreement is the
        // updates' drift, which a fresh factorization cures, or else noise
        // in the row, which then may not pivot.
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
            if (std::fabs(pivot) < kProofPivotTolerance ||
                std::fabs(pivot - pivot_from_row) > 1e-3 * std::fabs(pivot)) {
                if (++rejected > 2 * (n_ + m_)) return Status::IterationLimit;  // cannot pivot at all
                alpha_row_[entering] = 0.0;
                alpha_row_size_[entering] = 1.0;
                goto ratio_test;
            }
        }
        ++iterations_;
        fresh_ = false;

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
