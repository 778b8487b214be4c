// The basis factorization: a dense LU with partial pivoting of the m x m
// basis, and the product-form (eta) updates applied between refactorings.
//
// Dense because the models it serves are small (a few hundred rows): the
// triangular solves skip zero entries, so a sparse right-hand side costs
// little, and a fresh slack basis factors in O(m^2).
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace Brevantis::Lp {

class Factor {
public:
    // Factors the basis whose k-th column is written by column(k, out)
    // (dense, length m, zeroed). Returns false when some columns depend on
    // the others: dependent() then names their positions and uncovered() as
    // many rows that no pivot took, and the caller puts those rows' slacks
    // in those positions and factors again.
    template <class ColumnFn>
    bool factor(int m, ColumnFn column);
    const std::vector<int>& dependent() const { return dependent_; }
    const std::vector<int>& uncovered() const { return uncovered_; }

    // x := B^{-1} x.
    void ftran(std::vector<double>& x) const;
    // x := B^{-T} x.
    void btran(std::vector<double>& x) const;

    // The basis' column at `position` is replaced by one whose ftran is
    // `alpha` (alpha[position] is the pivot, non-zero).
    void update(int position, const std::vector<double>& alpha);

    int updates() const { return static_cast<int>(etas_.size()); }
    int rows() const { return m_; }

private:
    bool factor_dense();

    int m_ = 0;
    std::vector<double> lu_;    // column-major: unit L below, U on and above the diagonal
    std::vector<int> perm_;     // row perm_[k] of B is row k of LU
    std::vector<int> dependent_, uncovered_;
    std::vector<double> size_;  // largest entry of each basis column
    mutable std::vector<double> work_;  // scratch of the solves
    struct Eta {
        int position;
        double pivot;
        std::vector<int> index;
        std::vector<double> value;
    };
    std::vector<Eta> etas_;
};

template <class ColumnFn>
bool Factor::factor(int m, ColumnFn column) {
    m_ = m;
    lu_.assign(static_cast<std::size_t>(m) * m, 0.0);
    size_.assign(m, 0.0);
    for (int k = 0; k < m; ++k) {
        double* col = &lu_[static_cast<std::size_t>(k) * m];
        column(k, col);
        for (int i = 0; i < m; ++i) size_[k] = std::max(size_[k], std::fabs(col[i]));
    }
    etas_.clear();
    return factor_dense();
}

}  // namespace Brevantis::Lp
