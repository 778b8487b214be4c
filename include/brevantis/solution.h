// The result of one solve.
#pragma once

#include <cstdint>
#include <vector>

namespace Brevantis {

// What BranchBoundSolver::solve returns: a status, the objective value and
// one value per variable, with the time taken and the nodes processed. A
// search that ends without an integral point leaves the values at 0 and the
// objective at +inf when minimising, -inf when maximising.
class Solution {
public:
    enum class Status : std::int32_t {
        FEASIBLE = 0,         // not produced by the search
        INFEASIBLE = 1,       // the search ended without an integral point
        OPTIMAL = 2,          // the search ran to completion and found an integral point
        UNBOUNDED = 3,        // not produced: the relaxation does not detect it
        ITERATION_LIMIT = 4,  // the node limit stopped the search
        TIME_LIMIT = 5,       // the time limit stopped the search
        UNKNOWN = 6,          // a result not yet filled by a solve
    };

    // num_variables zeros, objective 0, status UNKNOWN, time 0, iterations 0.
    explicit Solution(std::int32_t num_variables);

    // --- Read state ------------------------------------------------------
    Status get_status() const { return status; }
    double get_objective_value() const { return objective_value; }
    // One value per variable of the solved problem, in index order.
    const std::vector<double>& get_values() const { return values_; }

    // Throws std::out_of_range("Variable index out of range") for an index
    // outside the values, changing nothing.
    void set_value(std::int32_t index, double value);

    // Writes the solution report to standard output (no flush). Values with
    // magnitude at most 1e-6 are left out.
    void print() const;

    // --- Written by the search -------------------------------------------
    double objective_value = 0.0;
    Status status = Status::UNKNOWN;
    double solve_time = 0.0;      // seconds, millisecond resolution
    std::int32_t iterations = 0;  // search nodes processed

private:
    std::vector<double> values_;
};

}  // namespace Brevantis
