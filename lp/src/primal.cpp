// The primal simplex, phases 1 and 2 in one loop: while a basic variable is
// outside its bounds the costs are those of the sum of infeasibilities (-1
// below, +1 above, 0 within), afterwards the working costs. It serves a
// start that is not dual feasible (free or one-sided columns whose cost
// points to the missing bound) and the clean-up after the perturbed costs
// are taken back. Each iteration
//   1. computes the phase's duals and prices (Dantzig's rule on the scaled
//      model): a nonbasic variable whose reduced cost lets it move inside
//      its bounds enters; none means optimal, or in phase 1 infeasible, the
//      phase's duals proving it;
//   2. Harris' two-pass ratio test over the basic variables and the
//      entering one's own range (a bound flip), where an infeasible basic
//      variable blocks at the bound it reaches first; nothing blocking in
//      phase 2 is a ray along which the cost falls without end;
//   3. moves the point and swaps the basis.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "brevantis_lp/solver.h"

namespace Brevantis::Lp {

Status Solver::primal_loop() {
    const double tol_p = kPrimalFeasibilityTolerance;
    double tol_d = kDualFeasibilityTolerance;
    bool careful = false;  // Bland's rule: below the dual tolerance, hunting a proof, or stalled
    bool was_phase1 = true;
    double best = kInfinity;  // the phase's best objective
    std::int64_t since_best = 0;
    const std::int64_t stall_limit = 50 + n_ + m_;
    int tiny_pivots = 0;
    std::int64_t careful_left = 10 * static_cast<std::int64_t>(n_ + m_) + 100;
    const int total = n_ + m_;
    int stuck = 0;  // phase-1 steps that found nothing to block, numerically
    for (;;) {
        if (out_of_limits()) return status_;
        if (factor_.updates() >= kRefactorInterval) {
            refactor();
            compute_primal();
            fresh_ = true;
        }
        // 1. The phase's costs, duals and pricing.
        bool phase1 = false;
        double infeasibility = 0.0;
        for (int k = 0; k < m_; ++k) {
            const int j = head_[k];
            double c = 0.0;
            if (x_[j] < lower_[j] - tol_p) {
                c = -1.0;
                infeasibility += lower_[j] - x_[j];
            } else if (x_[j] > upper_[j] + tol_p) {
                c = 1.0;
                infeasibility += x_[j] - upper_[j];
            }
            if (c != 0.0) phase1 = true;
            y_[k] = c;
        }
        if (!phase1) {
            for (int k = 0; k < m_; ++k) y_[k] = work_cost_[head_[k]];
            if (was_phase1) {
                // Phase 2 takes no reduced cost below the tolerance: a ray
                // must make the cost fall by more than rounding.
                tol_d = kDualFeasibilityTolerance;
                careful = false;
                was_phase1 = false;
                best = kInfinity;
            }
        }
        // Stalling: the phase's objective has not fallen for a while, on a
        // degenerate vertex or through rounding on a badly scaled model.
        // Bland's rule from there on, for a bounded number of iterations.
        {
            double objective = infeasibility;
            if (!phase1) {
                objective = 0.0;
                for (int j = 0; j < total; ++j) objective += work_cost_[j] * x_[j];
            }
            if (best == kInfinity || objective < best - 1e-9 * (1.0 + std::fabs(best))) {
                best = objective;
                since_best = 0;
            } else if (++since_best > stall_limit && !careful) {
                careful = true;
            }
        }
        factor_.btran(y_);
        int entering = -1;
        double largest_d = 0.0;
        for (int j = 0; j < total; ++j) {
            if (position_[j] >= 0 || lower_[j] == upper_[j]) continue;
            double d;
            if (j < n_) {
                d = phase1 ? 0.0 : work_cost_[j];
                for (int at = a_start_[j]; at < a_start_[j + 1]; ++at) d -= a_value_[at] * y_[a_index_[at]];
            } else {
                d = (phase1 ? 0.0 : work_cost_[j]) + y_[j - n_];
            }
            d_[j] = d;
            const bool can_rise = x_[j] < upper_[j], can_fall = x_[j] > lower_[j];
            if ((d < -tol_d && can_rise) || (d > tol_d && can_fall)) {
                // Past the finest tolerance, Bland's rule (the first
                // candidate) keeps reduced costs at the level of rounding
                // from leading the loop round in a cycle.
                if (careful) {
                    entering = j;
                    break;
                }
                if (std::fabs(d) > largest_d) {
                    largest_d = std::fabs(d);
                    entering = j;
                }
            }
        }
        if (entering < 0) {
            if (!phase1) return Status::Optimal;
            // A proof rests on basic values computed afresh, not updated.
            if (!fresh_) {
                refactor();
                compute_primal();
                fresh_ = true;
                continue;
            }
            // On a badly scaled model the phase's optimum under the dual
            // tolerance may not be one: its duals must prove infeasibility,
            // else the phase goes on with a finer tolerance.
            if (proves_infeasible(y_, nullptr)) {
                farkas_scaled_ = y_;
                return Status::Infeasible;
            }
            if (tol_d < 1e-12) return Status::IterationLimit;  // no proof either way: the solver gives up
            tol_d *= 0.01;
            careful = true;
            continue;
        }
        const double dir = d_[entering] < 0.0 ? 1.0 : -1.0;

        // 2. The column and the ratio test: basic k moves at rate g_k.
        column(entering, alpha_);
        factor_.ftran(alpha_);
        auto blocking = [&](int k, double g, double& target) {
            const int j = head_[k];
            if (g < 0.0) {
                if (x_[j] < lower_[j] - tol_p) return false;  // falls further below: no block
                target = (phase1 && x_[j] > upper_[j] + tol_p) ? upper_[j] : lower_[j];
            } else {
                if (x_[j] > upper_[j] + tol_p) return false;
                target = (phase1 && x_[j] < lower_[j] - tol_p) ? lower_[j] : upper_[j];
            }
            return std::isfinite(target);
        };
        const double own_range = upper_[entering] - lower_[entering];  // inf unless boxed
        // Harris' two passes: the tolerance-widened smallest ratio, then
        // the largest pivot among the ratios within it.
        double column_size = 1.0;
        for (int k = 0; k < m_; ++k) column_size = std::max(column_size, std::fabs(alpha_[k]));
        auto ratio_test = [&](double pivot_tolerance, int& r, double& step, double& leaving_target) {
            pivot_tolerance = std::max(pivot_tolerance, 1e-14 * column_size);  // rounding, at most
            double bound = own_range;
            for (int k = 0; k < m_; ++k) {
                const double g = -dir * alpha_[k];
                double target;
                if (std::fabs(g) <= pivot_tolerance || !blocking(k, g, target)) continue;
                const double room = g < 0.0 ? x_[head_[k]] - target : target - x_[head_[k]];
                bound = std::min(bound, (room + tol_p) / std::fabs(g));
            }
            r = -1;
            if (bound == kInfinity) return false;
            double largest = 0.0;
            for (int k = 0; k < m_; ++k) {
                const double g = -dir * alpha_[k];
                double target;
                if (std::fabs(g) <= pivot_tolerance || !blocking(k, g, target)) continue;
                const double room = g < 0.0 ? x_[head_[k]] - target : target - x_[head_[k]];
                const double ratio = room / std::fabs(g);
                if (ratio <= bound && std::fabs(g) > largest) {
                    largest = std::fabs(g);
                    r = k;
                    step = std::max(ratio, 0.0);
                    leaving_target = target;
                }
            }
            return true;
        };
        int r = -1;
        double step = 0.0, leaving_target = 0.0;
        bool blocked = false;
        for (double pivot_tolerance : {kPivotTolerance, kProofPivotTolerance}) {
            if ((blocked = ratio_test(pivot_tolerance, r, step, leaving_target))) {
                // A pivot only the proof's tolerance takes makes a basis the
                // factorization may refuse (and repair back): a few are
                // steps, many are a loop with no proof at its end.
                if (pivot_tolerance == kProofPivotTolerance && ++tiny_pivots > 20)
                    return Status::IterationLimit;
                break;
            }
        }
        if (!blocked) {
            if (!fresh_) {
                refactor();
                compute_primal();
                fresh_ = true;
                continue;
            }
            if (phase1) {
                // Only rounding can leave an improving phase-1 direction
                // unblocked; a fresh factorization settles it.
                if (++stuck > 3) {
                    if (!proves_infeasible(y_, nullptr)) return Status::IterationLimit;  // gives up
                    farkas_scaled_ = y_;
                    return Status::Infeasible;
                }
                refactor();
                compute_primal();
                continue;
            }
            ray_scaled_.assign(total, 0.0);
            ray_scaled_[entering] = dir;
            for (int k = 0; k < m_; ++k) ray_scaled_[head_[k]] = -dir * alpha_[k];
            // The ray must make the true cost fall by more than rounding;
            // a reduced cost that only the scaled tolerance let in may not.
            if (!cost_falls_along(ray_scaled_)) return Status::IterationLimit;  // gives up
            return Status::Unbounded;
        }
        ++iterations_;
        fresh_ = false;
        if (careful && --careful_left < 0) return Status::IterationLimit;  // as above
        // 3. A bound flip when the entering variable's own range is the
        // shorter step, else a basis change.
        if (r < 0 || own_range <= step) {
            step = own_range;
            for (int k = 0; k < m_; ++k)
                if (alpha_[k] != 0.0) x_[head_[k]] -= dir * step * alpha_[k];
            const bool up = dir > 0.0;
            where_[entering] = up ? BasisStatus::AtUpper : BasisStatus::AtLower;
            x_[entering] = up ? upper_[entering] : lower_[entering];
            continue;
        }
        for (int k = 0; k < m_; ++k)
            if (alpha_[k] != 0.0) x_[head_[k]] -= dir * step * alpha_[k];
        x_[entering] += dir * step;
        const int leaving = head_[r];
        x_[leaving] = leaving_target;
        const BasisStatus leaving_status =
            leaving_target == lower_[leaving] ? BasisStatus::AtLower : BasisStatus::AtUpper;
        swap_in(r, entering, leaving, leaving_status, alpha_);
        weight_[r] = 1.0;
        d_[leaving] = 0.0;
    }
}

}  // namespace Brevantis::Lp
