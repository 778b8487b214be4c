#include "brevantis/solution.h"

#include <cmath>
#include <iostream>
#include <stdexcept>

namespace Brevantis {

namespace {

const char* report_word(Solution::Status status) {
    switch (status) {
        case Solution::Status::FEASIBLE: return "Feasible";
        case Solution::Status::INFEASIBLE: return "Infeasible";
        case Solution::Status::OPTIMAL: return "Optimal";
        case Solution::Status::UNBOUNDED: return "Unbounded";
        case Solution::Status::ITERATION_LIMIT: return "Iteration Limit Reached";
        case Solution::Status::TIME_LIMIT: return "Time Limit Reached";
        case Solution::Status::UNKNOWN: return "Unknown";
    }
    return "";
}

}  // namespace

Solution::Solution(std::int32_t num_variables)
    : values_(num_variables > 0 ? static_cast<std::size_t>(num_variables) : 0, 0.0) {}

void Solution::set_value(std::int32_t index, double value) {
    if (index < 0 || static_cast<std::size_t>(index) >= values_.size()) {
        throw std::out_of_range("Variable index out of range");
    }
    values_[index] = value;
}

void Solution::print() const {
    std::ostream& out = std::cout;
    out << "Solution Status: " << report_word(status);
    out << "\nObjective Value: " << objective_value << "\n";
    out << "Solve Time: " << solve_time << " seconds\n";
    out << "Iterations: " << iterations << "\n";
    out << "Variable Values:\n";
    for (std::size_t i = 0; i < values_.size(); ++i) {
        // NaN fails the comparison and is left out like a zero.
        if (std::abs(values_[i]) > 1e-6) {
            out << " - Variable " << i << ": " << values_[i] << "\n";
        }
    }
}

}  // namespace Brevantis
