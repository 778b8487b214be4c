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

// Updates between factorizations.
inline constexpr int kRefactorInterval = 100;

// Cost perturbation: each nonbasic cost moves by a random amount in
// [1, 2] * kCostPerturbation * (1 + |cost|), away from dual infeasibility.
inline constexpr double kCostPerturbation = 5e-7;

// The largest basis the dense factorization takes (its memory is rows^2
// doubles); a larger model gets an error rather than a solve that never ends.
inline constexpr int kMaxRows = 4000;

}  // namespace Brevantis::Lp
