#include "brevantis/solution.h"

#include <cmath>
#include <stdexcept>

#include "constants.h"
#include "output.h"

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
    using detail::report_line;
    report_line("Solution Status: ", report_word(status));
    report_line("Objective Value: ", objective_value);
    report_line("Solve Time: ", solve_time, " seconds");
    report_line("Iterations: ", iterations);
    report_line("Variable Values:");
    for (std::size_t i = 0; i < values_.size(); ++i) {
        // NaN fails the comparison and is left out like a zero.
        if (std::abs(values_[i]) > detail::kReportThreshold) {
            report_line(" - Variable ", i, ": ", values_[i]);
        }
    }
}

}  // namespace Brevantis
