// The library and the plain reference search (tests/reference) behind one
// call, so that the hand-worked results and traces hold both: the library
// to the numbers worked by hand, the reference to the same before the
// differential fuzz target holds the library to it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "brevantis/problem.h"
#include "brevantis/solution.h"
#include "brevantis/solvers.h"
#include "reference_search.h"

namespace brevantis_test {

enum class Implementation { LIBRARY, REFERENCE };

using SearchSettings = brevantis_reference::Settings;

inline Brevantis::Solution solve_with(Implementation implementation,
                                      const Brevantis::Problem& problem,
                                      const SearchSettings& settings = {}) {
    if (implementation == Implementation::REFERENCE) {
        return brevantis_reference::solve(problem, settings);
    }
    Brevantis::BranchBoundSolver solver;
    solver.set_iteration_limit(settings.node_limit);
    solver.set_time_limit(settings.time_limit);
    solver.set_verbose(settings.verbose);
    solver.lp_solver().verbose = settings.lp_verbose;
    return solver.solve(problem);
}

inline Brevantis::LpResult relax_with(Implementation implementation,
                                      const Brevantis::Problem& problem, bool verbose = false) {
    if (implementation == Implementation::REFERENCE) {
        return brevantis_reference::relax(problem, verbose);
    }
    Brevantis::LpSolver solver;
    solver.verbose = verbose;
    return solver.solve(problem);
}

// For INSTANTIATE_TEST_SUITE_P(..., kBothImplementations, implementation_name).
inline const auto kBothImplementations =
    testing::Values(Implementation::LIBRARY, Implementation::REFERENCE);

inline std::string implementation_name(const testing::TestParamInfo<Implementation>& info) {
    return info.param == Implementation::LIBRARY ? "Library" : "Reference";
}

}  // namespace brevantis_test
