// The LP solver: a bounded dual simplex with a primal phase, on a scaled
// copy of the model, answering in the model's own units.
//
// A Solver holds one model and the state a warm start needs (the basis, its
// factorization, the scaled bounds). A branch-and-bound keeps one Solver,
// changes column bounds with set_col_bounds() and calls solve() again: the
// previous basis stays dual feasible, so the dual simplex starts from it
// without refactoring.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "brevantis_lp/factor.h"
#include "brevantis_lp/model.h"
#include "brevantis_lp/tolerances.h"

namespace Brevantis::Lp {

enum class Status {
    Optimal,
    Infeasible,      // farkas() proves it
    Unbounded,       // ray() proves it, from a feasible point
    IterationLimit,  // also: gave up on a numerically hard model, no proof either way
    TimeLimit,
    Interrupted,     // the stop flag was raised
};
const char* to_string(Status status);

// Where a column or a row (its activity) stands in a basis.
enum class BasisStatus : std::uint8_t {
    Basic,
    AtLower,
    AtUpper,
    Free,  // nonbasic and free, at zero
};

struct Basis {
    std::vector<BasisStatus> cols;
    std::vector<BasisStatus> rows;
};

// Resource constraints of one solve().
struct Limits {
    std::int64_t iterations = -1;   // simplex iterations; negative: none
    double seconds = kInfinity;     // wall time, on the steady clock
    const std::atomic<bool>* stop = nullptr;  // checked every iteration
};

struct Options {
    bool scale = true;
    bool perturb = true;  // of the costs, against stalling on degenerate vertices
    // Progress lines a person can read, when set.
    std::function<void(const std::string&)> log;
    std::uint64_t seed = 1;  // of the perturbation
};

class Solver {
public:
    // Validates (see validate()) and scales the model; throws
    // std::invalid_argument with the row or column at fault.
    explicit Solver(const Model& model, Options options = {});

    // ---- Warm start
    // New bounds for one column (validated as the model's are); the next
    // solve starts from the current basis.
    void set_col_bounds(int col, double lower, double upper);
    void set_row_bounds(int row, double lower, double upper);
    double col_lower(int col) const { return model_.col_lower[col]; }
    double col_upper(int col) const { return model_.col_upper[col]; }
    // The current basis; set_basis() takes one of the same shape (exactly
    // num_rows basic entries), else throws std::invalid_argument. A basis
    // that is singular is repaired with slacks at the next solve.
    Basis basis() const;
    void set_basis(const Basis& basis);

    // ---- Solving
    Status solve(const Limits& limits = {});

    // ---- Read state (of the last solve)
    Status status() const { return status_; }
    double objective() const { return objective_; }
    const std::vector<double>& col_values() const { return col_value_; }
    const std::vector<double>& row_activities() const { return row_activity_; }
    // Row duals y and reduced costs cost - A^T y, in the sign convention of
    // a minimisation: y_i >= 0 on a row held at its lower side.
    const std::vector<double>& row_duals() const { return row_dual_; }
    const std::vector<double>& reduced_costs() const { return reduced_cost_; }
    // Infeasible: row multipliers y with max over the column box of
    // (A^T y) . x below min over the row ranges of y . r. Empty otherwise.
    const std::vector<double>& farkas() const { return farkas_; }
    // Unbounded: a column direction along which the rows and bounds hold
    // and the cost falls. Empty otherwise.
    const std::vector<double>& ray() const { return ray_; }
    // A safe bound from row_duals(): safe_objective_bound(), or where that
    // finds none, repaired_safe_bound() over the bounds that the rows imply.
    double safe_bound() const;

    // ---- Statistics
    std::int64_t iterations() const { return iterations_; }       // of the last solve
    std::int64_t total_iterations() const { return total_iterations_; }
    int factorizations() const { return factorizations_; }
    const Model& model() const { return model_; }

private:
    // Setup (solver.cpp)
    void scale_model();
    void slack_basis();
    void refactor();
    void set_bounds(int j, double lower, double upper);
    void place_nonbasic(int j);
    void compute_primal();
    void compute_dual();
    bool flip_to_dual_feasible();
    double primal_infeasibility() const;
    double dual_infeasibility() const;
    void perturb_costs();
    bool out_of_limits();
    void pivot_row(const std::vector<double>& rho);
    void column(int j, std::vector<double>& out) const;
    void swap_in(int position, int entering, int leaving, BasisStatus leaving_status,
                 const std::vector<double>& alpha);
    void finish();
    double farkas_gap(const std::vector<double>& y) const;
    bool cost_falls_along(const std::vector<double>& scaled) const;
    bool proves_infeasible(const std::vector<double>& scaled, std::vector<double>* out) const;
    void log(const std::string& line) const;
    // The loops (dual.cpp, primal.cpp).
    Status dual_loop();
    int dual_ratio_test(double sign, double pivot_tolerance) const;
    Status primal_loop();

    Model model_;     // normalized, unscaled: the answer's units
    Options options_;
    int n_ = 0, m_ = 0;

    // The scaled model: structural columns 0..n-1, then one logical per row
    // (column -e_i, bounds the row's range), so that [A -I] x = 0.
    std::vector<double> col_scale_, row_scale_;
    std::vector<int> a_start_, a_index_;
    std::vector<double> a_value_;
    std::vector<int> r_start_, r_index_;  // the same by rows
    std::vector<double> r_value_;
    std::vector<double> lower_, upper_, cost_, work_cost_;

    // The basis and the point.
    std::vector<int> head_;               // basic variable at each position
    std::vector<int> position_;           // its position, or -1 if nonbasic
    std::vector<BasisStatus> where_;      // of every variable
    std::vector<double> x_, d_, y_;
    std::vector<double> weight_;          // dual steepest-edge weights, per position
    Factor factor_;
    bool factored_ = false;
    // The point and duals were computed from a fresh factorization, not
    // updated, since the last iteration: what a proof may rest on.
    bool fresh_ = false;

    // Scratch, kept to spare allocations in the loops.
    std::vector<double> rho_, alpha_, alpha_row_, alpha_row_size_, tau_;
    std::vector<int> alpha_row_index_;
    std::vector<char> in_row_;

    // Limits of the running solve.
    Limits limits_;
    std::chrono::steady_clock::time_point started_;
    std::uint64_t rng_ = 1;

    // The answer.
    Status status_ = Status::IterationLimit;
    double objective_ = 0.0;
    std::vector<double> col_value_, row_activity_, row_dual_, reduced_cost_, farkas_, ray_;
    std::vector<double> farkas_scaled_, ray_scaled_;
    std::int64_t iterations_ = 0, total_iterations_ = 0;
    int factorizations_ = 0;
};

// Neumaier and Shcherbina's safe lower bound on the model's optimum from
// any row duals y: b^T y plus each column's reduced cost times the bound its
// sign picks, every product rounded outward. NaN where no bound follows: a
// column whose reduced cost may be non-zero has no finite bound on the side
// that sign picks, or a row whose dual is non-zero has none.
double safe_objective_bound(const Model& model, const std::vector<double>& row_duals);

// Row multipliers as a certificate takes them: an entry whose sign picks a
// row's infinite side set to 0 (rounding noise of the LP, which would leave
// no bound at all).
std::vector<double> certificate(const Model& model, std::vector<double> row_duals);

// The best safe bound among multipliers that all bound alike: the given
// ones, their roundings to coarse grids, and their rational form (with
// small integer data, reduced costs of those are exact, and a zero that
// rounding blurred is known to be one). NaN where none gives a bound.
double best_safe_bound(const Model& model, const std::vector<double>& row_duals);

// Where the duals give no safe bound: best_safe_bound() of the duals, and
// of the duals moved a little so that the reduced cost of each basic column
// with one finite bound falls on the side that bound pays for. Where that
// gives none, or one below `enough`, on a degenerate vertex the step may
// have carried a zero across: the duals moved a little towards those of
// the model with each troubled one-sided column's cost pushed towards its
// bound, which clear zero, solved from the basis within the limits (and an
// iteration cap of its own), on models of up to 300 rows. The basis is the
// one the duals came from. NaN where nothing gives a bound.
double repaired_safe_bound(const Model& model, const std::vector<double>& row_duals, const Basis& basis,
                           double enough, Limits limits);

}  // namespace Brevantis::Lp
