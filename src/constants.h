// The numbers the relaxation, the search and the reports share, each named
// once, and the two readings of an objective direction that is neither value.
#pragma once

#include <limits>

#include "brevantis/problem.h"

namespace Brevantis::detail {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// --- Tolerances ------------------------------------------------------------
// A row holds when its left-hand side is within this of its right-hand side.
constexpr double kFeasibilityTolerance = 1e-6;
// Below this, two bounds are equal (or not crossed), a coefficient is zero,
// a variable has no room to move and a row's gap needs no adjustment.
constexpr double kZeroTolerance = 1e-9;
// A value this close to an integer counts as integral; it is kept unrounded.
constexpr double kIntegralityTolerance = 1e-6;
// An objective beats the incumbent's only by more than this, both in the
// bound test that prunes a node and in the test that accepts a new point.
constexpr double kImprovementTolerance = 1e-6;
// The solution report leaves out values of at most this magnitude.
constexpr double kReportThreshold = 1e-6;

// --- The relaxation's start --------------------------------------------------
// A variable whose favoured bound is infinite starts at a finite stand-in
// instead, so that left-hand sides stay finite. The stand-in gives way to
// the other bound when it lies beyond it.
constexpr double kStandInForPlusInfinity = 100.0;
constexpr double kStandInForMinusInfinity = 0.0;

// --- The repair --------------------------------------------------------------
constexpr int kMaxRepairPasses = 20;
// After this many passes, a violation still larger than kPersistentViolation
// will not be repaired: the point is rejected rather than swept further.
constexpr int kPassesBeforeGivingUp = 5;
constexpr double kPersistentViolation = 1.0;

// --- An objective direction that is neither MAXIMIZE nor MINIMIZE -------------
// A cast from an out-of-range integer gives one. Each step tests for the one
// direction its algorithm names and treats everything else as the other, so
// the two read such a direction in opposite ways. Neither reading is more
// right than the other, and the results and traces of such a problem are
// part of the library's behaviour, so both stay.

// The relaxation takes the maximising bounds only when told to maximise;
// anything else starts from the minimising ones, as the problem's report,
// which prints "Minimize" for it, says.
inline bool relaxation_maximizes(ObjectiveType direction) {
    return direction == ObjectiveType::MAXIMIZE;
}

// The search compares objectives as a minimiser only when told to minimise;
// anything else is compared as maximising, from an incumbent of -inf.
inline bool search_minimizes(ObjectiveType direction) {
    return direction == ObjectiveType::MINIMIZE;
}

}  // namespace Brevantis::detail
