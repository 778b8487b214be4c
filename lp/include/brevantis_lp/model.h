// The LP as the solver takes it: minimise cost . x subject to
// row_lower <= A x <= row_upper and col_lower <= x <= col_upper,
// with A stored by columns. A maximisation is handed over negated.
#pragma once

#include <string>
#include <vector>

namespace Brevantis::Lp {

struct Model {
    int num_cols = 0;
    int num_rows = 0;

    // Per column.
    std::vector<double> cost;
    std::vector<double> col_lower;
    std::vector<double> col_upper;
    double objective_offset = 0.0;

    // Per row: every sense is a range (an equality has lower == upper, a
    // one-sided row an infinite side).
    std::vector<double> row_lower;
    std::vector<double> row_upper;

    // A by columns: column j's entries are index/value[col_start[j] ..
    // col_start[j + 1]); col_start has num_cols + 1 entries.
    std::vector<int> col_start;
    std::vector<int> row_index;
    std::vector<double> value;

    // Builds A from (row, column, value) triplets; a later triplet for the
    // same entry replaces the earlier one, exact zeros are dropped. The
    // other members are sized (costs 0, columns free, rows free).
    static Model from_triplets(int num_cols, int num_rows, const std::vector<int>& rows,
                               const std::vector<int>& cols, const std::vector<double>& values);

    int num_nonzeros() const { return col_start.empty() ? 0 : col_start.back(); }
};

// Checks sizes, indices and values, throwing std::invalid_argument with a
// message that names the row or column at fault: NaN anywhere, an infinite
// or huge coefficient or cost, lower > upper, a duplicate entry in a column,
// or a model larger than the solver serves. Bounds of magnitude
// kInfiniteBound or more are read as infinite (see normalized()).
void validate(const Model& model);

// The model with every bound beyond kInfiniteBound set to +-infinity.
Model normalized(Model model);

// Rounds integer columns' bounds inward (integer: one mark per column,
// non-zero for an integer) and tightens every bound that the rows imply,
// with an outward margin, so that no feasible point is cut. False when the
// bounds cross, which proves the model infeasible.
bool tighten_bounds(Model& lp, const std::vector<char>& integer);

}  // namespace Brevantis::Lp
