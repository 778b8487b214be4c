// The problem in flat arrays: the form the relaxation and the search read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "brevantis/problem.h"

namespace Brevantis::detail {

// Built once per solve and read-only after: the variable bounds, which
// branching changes, live apart in Bounds. A row keeps only the entries
// whose key names a variable, sorted by variable index, so a left-hand side
// is summed in the same order on every platform.
struct FlatProblem {
    explicit FlatProblem(const Problem& problem);

    std::int32_t num_variables() const { return static_cast<std::int32_t>(objective.size()); }
    std::int32_t num_constraints() const { return static_cast<std::int32_t>(rhs.size()); }

    const Problem* source;  // for the names the traces print
    ObjectiveType objective_type;

    // Columns: the objective coefficients.
    std::vector<double> objective;

    // Rows: entries row_start[j] .. row_start[j + 1] belong to constraint j.
    std::vector<std::size_t> row_start;
    std::vector<std::int32_t> column;
    std::vector<double> coefficient;
    std::vector<double> rhs;
    std::vector<ConstraintType> sense;

    // The same entries by column: column_row[column_start[k]] ..
    // column_row[column_start[k + 1] - 1] are the rows variable k appears in.
    std::vector<std::size_t> column_start;
    std::vector<std::int32_t> column_row;
};

}  // namespace Brevantis::detail
