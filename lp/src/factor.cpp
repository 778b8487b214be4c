#include "brevantis_lp/factor.h"

#include <cmath>
#include <utility>

#include "brevantis_lp/tolerances.h"

namespace Brevantis::Lp {

// Right-looking Gaussian elimination with partial pivoting, column by
// column. A column whose best remaining pivot is below kSingularPivot is
// dependent on the ones before it; the elimination goes on to find every
// such column, and the caller repairs them all at once.
bool Factor::factor_dense() {
    const int m = m_;
    perm_.resize(m);
    for (int i = 0; i < m; ++i) perm_[i] = i;
    dependent_.clear();
    uncovered_.clear();
    int step = 0;  // pivots taken so far: rows [0, step) are pivot rows
    for (int k = 0; k < m; ++k) {
        double* col = &lu_[static_cast<std::size_t>(k) * m];
        int pivot_row = -1;
        // Relative to the column as it came: what elimination leaves of a
        // dependent column is rounding of its own size.
        double best = kSingularPivot * size_[k];
        for (int i = step; i < m; ++i) {
            const double v = std::fabs(col[i]);
            if (v > best) {
                best = v;
                pivot_row = i;
            }
        }
        if (pivot_row < 0) {
            dependent_.push_back(k);
            continue;
        }
        if (pivot_row != step) {
            for (int j = 0; j < m; ++j) {
                double* c = &lu_[static_cast<std::size_t>(j) * m];
                std::swap(c[pivot_row], c[step]);
            }
            std::swap(perm_[pivot_row], perm_[step]);
        }
        const double pivot = col[step];
        bool any = false;
        for (int i = step + 1; i < m; ++i) {
            if (col[i] != 0.0) {
                col[i] /= pivot;
                any = true;
            }
        }
        if (any) {
            for (int j = k + 1; j < m; ++j) {
                double* c = &lu_[static_cast<std::size_t>(j) * m];
                const double f = c[step];
                if (f == 0.0) continue;
                for (int i = step + 1; i < m; ++i) c[i] -= col[i] * f;
            }
        }
        ++step;
    }
    if (dependent_.empty()) return true;
    for (int i = step; i < m; ++i) uncovered_.push_back(perm_[i]);
    return false;
}

void Factor::ftran(std::vector<double>& x) const {
    const int m = m_;
    if (m == 0) return;
    std::vector<double>& w = work_;
    w.resize(m);
    for (int k = 0; k < m; ++k) w[k] = x[perm_[k]];
    for (int k = 0; k < m; ++k) {  // unit lower
        const double v = w[k];
        if (v == 0.0) continue;
        const double* col = &lu_[static_cast<std::size_t>(k) * m];
        for (int i = k + 1; i < m; ++i) w[i] -= col[i] * v;
    }
    for (int k = m - 1; k >= 0; --k) {  // upper
        if (w[k] == 0.0) continue;
        const double* col = &lu_[static_cast<std::size_t>(k) * m];
        const double v = w[k] / col[k];
        w[k] = v;
        for (int i = 0; i < k; ++i) w[i] -= col[i] * v;
    }
    x.swap(w);
    for (const Eta& eta : etas_) {
        double& xr = x[eta.position];
        if (xr == 0.0) continue;
        xr /= eta.pivot;
        const double v = xr;
        for (std::size_t t = 0; t < eta.index.size(); ++t) x[eta.index[t]] -= eta.value[t] * v;
    }
}

void Factor::btran(std::vector<double>& x) const {
    const int m = m_;
    if (m == 0) return;
    for (auto it = etas_.rbegin(); it != etas_.rend(); ++it) {
        double sum = x[it->position];
        for (std::size_t t = 0; t < it->index.size(); ++t) sum -= it->value[t] * x[it->index[t]];
        x[it->position] = sum / it->pivot;
    }
    std::vector<double>& w = work_;
    w.resize(m);
    for (int k = 0; k < m; ++k) {  // U^T w = x
        const double* col = &lu_[static_cast<std::size_t>(k) * m];
        double sum = x[k];
        for (int i = 0; i < k; ++i) sum -= col[i] * w[i];
        w[k] = sum / col[k];
    }
    for (int k = m - 1; k >= 0; --k) {  // L^T v = w
        const double* col = &lu_[static_cast<std::size_t>(k) * m];
        double sum = w[k];
        for (int i = k + 1; i < m; ++i) sum -= col[i] * w[i];
        w[k] = sum;
    }
    for (int k = 0; k < m; ++k) x[perm_[k]] = w[k];
}

void Factor::update(int position, const std::vector<double>& alpha) {
    Eta eta;
    eta.position = position;
    eta.pivot = alpha[position];
    for (int i = 0; i < m_; ++i) {
        if (i != position && alpha[i] != 0.0) {
            eta.index.push_back(i);
            eta.value.push_back(alpha[i]);
        }
    }
    etas_.push_back(std::move(eta));
}

}  // namespace Brevantis::Lp
