// The search and its relaxation written plainly, to hold the library to.
//
// Each node holds a whole copy of its problem, every pass of the repair sums
// every row, every node gets a new result: nothing here is fast. Nothing is
// shared with the library beyond its public headers (the problem and
// solution records and their reports), so that a fault in one is not copied
// into the other. It computes and writes exactly what the library does, bit
// for bit and character for character, including the library's handling of
// NaN and infinite data.
#pragma once

#include <cstdint>

#include "brevantis/problem.h"
#include "brevantis/solution.h"
#include "brevantis/solvers.h"

namespace brevantis_reference {

// The settings of one search, as BranchBoundSolver and its LpSolver take them.
struct Settings {
    std::int32_t node_limit = 100000;
    double time_limit = 3600.0;  // seconds
    bool verbose = false;        // the search's trace and reports
    bool lp_verbose = false;     // the relaxation's trace
};

// What LpSolver::solve returns for `problem` within its own bounds.
Brevantis::LpResult relax(const Brevantis::Problem& problem, bool verbose);

// What BranchBoundSolver::solve returns with these settings.
Brevantis::Solution solve(const Brevantis::Problem& problem, const Settings& settings);

}  // namespace brevantis_reference
