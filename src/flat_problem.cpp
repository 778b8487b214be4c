#include "flat_problem.h"

#include <algorithm>
#include <utility>

namespace Brevantis::detail {

FlatProblem::FlatProblem(const Problem& problem)
    : source(&problem), objective_type(problem.objective_type()) {
    const std::int32_t n = problem.num_variables();
    objective.reserve(n);
    for (const Variable& variable : problem.variables()) {
        objective.push_back(variable.objective_coeff);
    }

    std::size_t entries = 0;
    for (const Constraint& constraint : problem.constraints()) {
        entries += constraint.coefficients.size();
    }
    column.reserve(entries);
    coefficient.reserve(entries);
    row_start.reserve(problem.constraints().size() + 1);
    rhs.reserve(problem.constraints().size());
    sense.reserve(problem.constraints().size());

    std::vector<std::pair<std::int32_t, double>> row;
    row_start.push_back(0);
    for (const Constraint& constraint : problem.constraints()) {
        row.clear();
        for (const auto& [var, coeff] : constraint.coefficients) {
            if (var >= 0 && var < n) row.emplace_back(var, coeff);
        }
        std::sort(row.begin(), row.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [var, coeff] : row) {
            column.push_back(var);
            coefficient.push_back(coeff);
        }
        row_start.push_back(column.size());
        rhs.push_back(constraint.rhs);
        sense.push_back(constraint.type);
    }

    column_start.assign(static_cast<std::size_t>(n) + 1, 0);
    for (const std::int32_t k : column) ++column_start[k + 1];
    for (std::int32_t k = 0; k < n; ++k) column_start[k + 1] += column_start[k];
    column_row.resize(column.size());
    std::vector<std::size_t> next(column_start.begin(), column_start.end() - 1);
    for (std::int32_t j = 0; j < num_constraints(); ++j) {
        for (std::size_t e = row_start[j]; e < row_start[j + 1]; ++e) {
            column_row[next[column[e]]++] = j;
        }
    }
}

}  // namespace Brevantis::detail
