// The LP's numeric constants, in one place: every loop, check and test
// reads them from here.
#pragma once

#include <limits>

namespace Brevantis::Lp {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A bound at or beyond this magnitude means "no bound", as the modelling
// layers write it (1e20, 1e30, 1e300 and inf alike).
inline constexpr double kInfiniteBound = 1e20;
// Coefficients and costs beyond this magnitude are refused: the arithmetic
// of a basis holding them loses every digit of the others.
inline constexpr double kMaxCoefficient = 1e15;

// Feasibility, as HiGHS and CBC use them; measured on the scaled model
// during the loops and checked again, unscaled, on the answer.
inline constexpr double kPrimalFeasibilityTolerance = 1e-7;
inline constexpr double kDualFeasibilityTolerance = 1e-7;

// A pivot below this is refused by the ratio tests; one below
// kSingularPivot ends a factorization (the column is replaced by a slack).
inline constexpr double kPivotTolerance = 1e-7;
// Before a ratio test's "nothing blocks" becomes a proof (of infeasibility
// or unboundedness), it runs again down to this pivot: a tiny pivot is a
// poor step but a real one, and a proof must not pass it by.
inline constexpr double kProofPivotTolerance = 1e-14;
// An entry of a pivot row or column this small beside the sum of its terms'
// sizes is what rounding left of a zero: it neither pivots nor blocks.
inline constexpr double kNoise = 1e-9;
inline constexpr double kSingularPivot = 1e-11;  // relative to the column
// The same pivot computed from the row and from the column must agree to
// this relative error, else the basis is factored anew.
inline constexpr double kPivotAgreement = 1e-8;

// An LP value this close to an integer needs no branch (the point is then
// rounded exactly and checked).
inline constexpr double kIntegralityTolerance = 1e-6;

// Bound propagation: passes over the rows before the search gives up on
// finding tighter bounds.
constexpr int kPropagationPasses = 8;
// Implied bounds beyond this magnitude are not kept: they would widen the
// safe bound's rounding terms more than they help.
constexpr double kLargestImpliedBound = 1e9;
// Relative margin on every implied bound, far above the rounding of the
// sums that derive it, so that an implied bound never cuts a feasible point.
constexpr double kImpliedMargin = 1e-9;

// Updates between factorizations.
inline constexpr int kRefactorInterval = 100;

// Cost perturbation: each nonbasic cost moves by a random amount in
// [1, 2] * kCostPerturbation * (1 + |cost|), away from dual infeasibility.
inline constexpr double kCostPerturbation = 5e-7;

// The largest basis the dense factorization takes (its memory is rows^2
// doubles); a larger model gets an error rather than a solve that never ends.
inline constexpr int kMaxRows = 4000;

}  // namespace Brevantis::Lp
