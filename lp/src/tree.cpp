// The branch-and-bound. It reads top to bottom as the search runs: the
// model's implied bounds, the points and their check, the node's LP and its
// proofs, reduced-cost fixing, the choice of a branching column, the root's
// heuristics, and the loop that picks nodes.
#include "brevantis_lp/tree.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace Brevantis::Lp {

const char* to_string(TreeStatus status) {
    switch (status) {
        case TreeStatus::Optimal: return "optimal";
        case TreeStatus::Infeasible: return "infeasible";
        case TreeStatus::Unbounded: return "unbounded";
        case TreeStatus::NodeLimit: return "node limit";
        case TreeStatus::TimeLimit: return "time limit";
        case TreeStatus::MemoryLimit: return "memory limit";
        case TreeStatus::Interrupted: return "interrupted";
        case TreeStatus::Unproven: return "unproven";
    }
    return "unknown";
}

const char* to_string(PointSource source) {
    switch (source) {
        case PointSource::None: return "none";
        case PointSource::Given: return "incumbent given";
        case PointSource::Rounding: return "rounding";
        case PointSource::Diving: return "diving";
        case PointSource::Tree: return "tree";
    }
    return "unknown";
}

double gap_of(double objective, double bound) {
    if (!std::isfinite(objective) || !std::isfinite(bound)) return kInfinity;
    if (bound >= objective) return 0.0;
    return (objective - bound) / std::max(std::fabs(objective), 1.0);
}

double point_violation(const MilpModel& model, const std::vector<double>& point) {
    const Model& lp = model.lp;
    if (static_cast<int>(point.size()) != lp.num_cols) return kInfinity;
    double worst = 0.0;
    std::vector<double> activity(lp.num_rows, 0.0);
    for (int j = 0; j < lp.num_cols; ++j) {
        const double x = point[j];
        if (!std::isfinite(x)) return kInfinity;
        worst = std::max({worst, lp.col_lower[j] - x, x - lp.col_upper[j]});
        if (model.integer[j]) worst = std::max(worst, std::fabs(x - std::nearbyint(x)));
        for (int at = lp.col_start[j]; at < lp.col_start[j + 1]; ++at)
            activity[lp.row_index[at]] += lp.value[at] * x;
    }
    for (int i = 0; i < lp.num_rows; ++i)
        worst = std::max({worst, lp.row_lower[i] - activity[i], activity[i] - lp.row_upper[i]});
    return worst;
}

namespace {

using Clock = std::chrono::steady_clock;

// Strong branching: the reduced gain of a side that is not measured.
constexpr double kScoreEpsilon = 1e-6;

// A bound change as the node keeps it: against the root's bounds.
struct BoundChange {
    int col;
    double lower, upper;
};

struct Node {
    std::vector<BoundChange> changes;
    double bound = -kInfinity;     // proven for the node's subtree
    double estimate = -kInfinity;  // the parent's LP objective plus the pseudo-cost guess
    int depth = 0;
    std::shared_ptr<const Basis> basis;  // the parent's, shared by siblings
};

// The heap's order: least bound first, then least estimate.
struct LaterNode {
    bool operator()(const Node& a, const Node& b) const {
        if (a.bound != b.bound) return a.bound > b.bound;
        if (a.estimate != b.estimate) return a.estimate > b.estimate;
        // On a plateau of equal bounds (an integer column free along the
        // LP's optimal face), the shallower first: the search widens
        // rather than follow the face without end.
        return a.depth > b.depth;
    }
};

struct PseudoCost {
    double sum[2] = {0.0, 0.0};  // per unit of fractionality; [0] down, [1] up
    int count[2] = {0, 0};
};

}  // namespace

struct Tree::Impl {
    Impl(MilpModel milp, TreeOptions opts);

    MilpModel model;   // normalized, as given: every point is checked against it
    TreeOptions options;
    Model presolved;   // with the implied bounds: what the LPs see
    bool bounds_cross = false;
    std::unique_ptr<Solver> lp;          // the tree's, warm started node to node
    std::unique_ptr<Solver> completion;  // places continuous values with the integers fixed
    Model proof;                         // zero costs and the node's bounds: the Farkas check
    std::vector<int> int_cols;
    bool has_continuous = false;
    std::vector<double> root_lower, root_upper, cur_lower, cur_upper;

    // The search.
    TreeLimits limits;
    Clock::time_point started, last_log;
    std::vector<double> incumbent;
    double incumbent_objective = kInfinity;
    PointSource source = PointSource::None;
    std::vector<PseudoCost> pseudo;
    double pseudo_total[2] = {0.0, 0.0};
    int pseudo_samples[2] = {0, 0};
    std::vector<Node> open;  // a heap in LaterNode's order
    std::size_t open_bytes = 0;  // what the open nodes hold, about
    void push_open(Node node);
    Node pop_open();
    // Least bounds of the subtrees left without a search: pruned within the
    // gap, or whose LP no proof covers.
    double pruned_bound = kInfinity, unresolved_bound = kInfinity;
    std::int64_t nodes = 0, iterations = 0;
    std::string note;
    TreeStatus stop_status = TreeStatus::Unproven;
    bool stopped = false;

    double seconds() const { return std::chrono::duration<double>(Clock::now() - started).count(); }
    Limits lp_limits(std::int64_t cap) const;
    bool out_of_limits();
    double cutoff() const;  // a node whose bound reaches it is pruned
    double objective_of(const std::vector<double>& x) const;
    void set_bounds(int j, double lower, double upper);
    void move_to(const std::vector<BoundChange>& changes);
    std::vector<BoundChange> changes() const;

    bool try_point(std::vector<double> x, PointSource from);
    void drain(Tree& tree);
    Status solve_lp(std::int64_t cap);
    bool proves_infeasible(const std::vector<double>& farkas);
    void fix_by_reduced_cost(double safe);
    double safe_bound();
    struct DivisorRow {
        int row;
        std::vector<std::pair<int, double>> entries;
    };
    std::vector<DivisorRow> divisor_rows;
    bool divisor_infeasible() const;
    bool plain_bound = false;  // the last safe_bound() came from the LP's own duals
    double pseudo_gain(int j, int side) const;
    void record_gain(int j, int side, double gain);
    enum class Choice { Branch, Resolve, Pruned };
    Choice choose(const std::vector<double>& x, double objective, int& column);
    void dive();
    double proven_bound(const Node* current) const;
    void log_line(const Node* current, const char* event);
    TreeResult answer(TreeStatus status, const Node* current);
    TreeResult unbounded();
    TreeResult run();
};

Tree::Impl::Impl(MilpModel milp, TreeOptions opts) : model(std::move(milp)), options(std::move(opts)) {
    model.lp = normalized(std::move(model.lp));
    validate(model.lp);
    if (static_cast<int>(model.integer.size()) != model.lp.num_cols)
        throw std::invalid_argument("the integer marks need one entry per column");
    presolved = model.lp;
    bounds_cross = !tighten_bounds(presolved, model.integer);
    for (int j = 0; j < model.lp.num_cols; ++j) {
        if (model.integer[j]) int_cols.push_back(j);
        else has_continuous = true;
    }
    if (bounds_cross) return;
    lp = std::make_unique<Solver>(presolved);
    proof = presolved;
    std::fill(proof.cost.begin(), proof.cost.end(), 0.0);
    proof.objective_offset = 0.0;
    root_lower = cur_lower = presolved.col_lower;
    root_upper = cur_upper = presolved.col_upper;
    // The rows over integer columns with integer coefficients, by row.
    std::vector<std::vector<std::pair<int, double>>> by_row(presolved.num_rows);
    for (int j = 0; j < presolved.num_cols; ++j)
        for (int at = presolved.col_start[j]; at < presolved.col_start[j + 1]; ++at)
            by_row[presolved.row_index[at]].push_back({j, presolved.value[at]});
    for (int i = 0; i < presolved.num_rows; ++i) {
        bool integral = !by_row[i].empty();
        for (const auto& [j, a] : by_row[i])
            integral = integral && model.integer[j] && a == std::floor(a) && std::fabs(a) <= 1e9;
        if (integral) divisor_rows.push_back({i, std::move(by_row[i])});
    }
}

// The divisor test at a node: on a row over integers with integer
// coefficients, the fixed columns' part is an exact integer, and the rest
// takes only multiples of the free coefficients' divisor; a row range that
// holds none proves the node infeasible (5x + 5y = 12 - 4z once z is
// fixed), which the LP, blind to integrality, never would.
bool Tree::Impl::divisor_infeasible() const {
    for (const DivisorRow& row : divisor_rows) {
        double fixed = 0.0;
        long long g = 0;
        for (const auto& [j, a] : row.entries) {
            if (cur_lower[j] == cur_upper[j]) {
                fixed += a * cur_lower[j];
            } else {
                long long x = static_cast<long long>(std::fabs(a)), y = g;
                while (y != 0) std::swap(x %= y, y);
                g = x;
            }
        }
        if (!(std::fabs(fixed) < 1e15)) continue;  // past exact integers
        const double lower = presolved.row_lower[row.row] - fixed, upper = presolved.row_upper[row.row] - fixed;
        if (g == 0) {
            if (lower > 1e-9 || upper < -1e-9) return true;
            continue;
        }
        const double step = static_cast<double>(g);
        if (!std::isfinite(lower) || !std::isfinite(upper)) continue;
        if (std::ceil(lower / step - 1e-9) * step > upper + 1e-9) return true;
    }
    return false;
}

// The node's safe bound: the LP's own duals where they give one, else
// their repairs (repaired_safe_bound()).
double Tree::Impl::safe_bound() {
    const Model& md = lp->model();
    std::vector<double> y = certificate(md, lp->row_duals());
    const double exact = safe_objective_bound(md, y);
    plain_bound = std::isfinite(exact);
    if (plain_bound) return exact;
    const double objective = lp->objective();
    const double enough = objective - std::max(options.absolute_gap, options.relative_gap * std::fabs(objective));
    return repaired_safe_bound(md, lp->row_duals(), lp->basis(), enough, lp_limits(-1));
}

Limits Tree::Impl::lp_limits(std::int64_t cap) const {
    Limits l;
    l.iterations = cap;
    l.stop = limits.stop;
    if (limits.seconds < kInfinity) l.seconds = std::max(0.0, limits.seconds - seconds());
    return l;
}

bool Tree::Impl::out_of_limits() {
    if (stopped) return true;
    TreeStatus status;
    if (limits.stop && limits.stop->load(std::memory_order_relaxed)) status = TreeStatus::Interrupted;
    else if (limits.poll && limits.poll()) status = TreeStatus::Interrupted;
    else if (limits.nodes >= 0 && nodes >= limits.nodes) status = TreeStatus::NodeLimit;
    else if (limits.seconds < kInfinity && seconds() >= limits.seconds) status = TreeStatus::TimeLimit;
    else if (limits.memory > 0 && open_bytes > limits.memory) status = TreeStatus::MemoryLimit;
    else return false;
    stopped = true;
    stop_status = status;
    return true;
}

// Within the gap tolerances of the incumbent a node has nothing to give:
// its bound is kept in pruned_bound, so the reported gap stays true.
double Tree::Impl::cutoff() const {
    if (!std::isfinite(incumbent_objective)) return kInfinity;
    return incumbent_objective -
           std::max(options.absolute_gap, options.relative_gap * std::fabs(incumbent_objective));
}

double Tree::Impl::objective_of(const std::vector<double>& x) const {
    double sum = model.lp.objective_offset;
    for (int j = 0; j < model.lp.num_cols; ++j) sum += model.lp.cost[j] * x[j];
    return sum;
}

void Tree::Impl::set_bounds(int j, double lower, double upper) {
    if (cur_lower[j] == lower && cur_upper[j] == upper) return;
    cur_lower[j] = lower;
    cur_upper[j] = upper;
    lp->set_col_bounds(j, lower, upper);
}

void Tree::Impl::move_to(const std::vector<BoundChange>& target) {
    std::vector<double> lower = root_lower, upper = root_upper;
    for (const BoundChange& c : target) {
        lower[c.col] = c.lower;
        upper[c.col] = c.upper;
    }
    for (int j = 0; j < model.lp.num_cols; ++j) set_bounds(j, lower[j], upper[j]);
}

std::vector<BoundChange> Tree::Impl::changes() const {
    std::vector<BoundChange> out;
    for (int j = 0; j < model.lp.num_cols; ++j)
        if (cur_lower[j] != root_lower[j] || cur_upper[j] != root_upper[j])
            out.push_back({j, cur_lower[j], cur_upper[j]});
    return out;
}

// A candidate point: its integers rounded exactly, its continuous values
// placed by the LP with the integers fixed (so that it holds its rows to the
// LP's tolerance), then checked against the model as given. Taken when it
// is valid and better than the incumbent.
bool Tree::Impl::try_point(std::vector<double> x, PointSource from) {
    if (static_cast<int>(x.size()) != model.lp.num_cols) return false;
    for (int j : int_cols) x[j] = std::nearbyint(x[j]) + 0.0;  // + 0.0: no -0 in an answer
    if (has_continuous && !int_cols.empty()) {
        bool fits = true;
        for (int j : int_cols)
            fits = fits && x[j] >= presolved.col_lower[j] && x[j] <= presolved.col_upper[j];
        if (fits) {
            if (!completion) completion = std::make_unique<Solver>(presolved);
            for (int j : int_cols) completion->set_col_bounds(j, x[j], x[j]);
            const Status status = completion->solve(lp_limits(-1));
            iterations += completion->iterations();
            if (status == Status::Optimal) {
                std::vector<double> placed = completion->col_values();
                for (int j : int_cols) placed[j] = x[j];
                if (point_violation(model, placed) <= kPointTolerance) x = std::move(placed);
            }
        }
    }
    if (point_violation(model, x) > kPointTolerance) return false;
    const double objective = objective_of(x);
    if (!(objective < incumbent_objective)) return false;
    incumbent = std::move(x);
    incumbent_objective = objective;
    source = from;
    if (options.on_improvement) options.on_improvement(incumbent, incumbent_objective, proven_bound(nullptr));
    log_line(nullptr, to_string(from));
    return true;
}

void Tree::Impl::drain(Tree& tree) {
    std::vector<std::vector<double>> points;
    {
        std::lock_guard<std::mutex> lock(tree.queue_mutex_);
        points.swap(tree.queue_);
    }
    for (auto& p : points) try_point(std::move(p), PointSource::Given);
}

// The LP's word on infeasibility, checked: the ray's safe bound on the zero
// objective over the node's box must be positive.
bool Tree::Impl::proves_infeasible(const std::vector<double>& farkas) {
    if (farkas.size() != static_cast<std::size_t>(proof.num_rows)) return false;
    proof.col_lower = cur_lower;
    proof.col_upper = cur_upper;
    if (safe_objective_bound(proof, certificate(proof, farkas)) > 0.0) return true;
    // A ray is one up to scale: scaled so that its largest entry is 1, its
    // rational form (or a grid) often makes it exact.
    std::vector<double> y = certificate(proof, farkas);
    double largest = 0.0;
    for (double v : y) largest = std::max(largest, std::fabs(v));
    if (!(largest > 0.0)) return false;
    for (double& v : y) v /= largest;
    return best_safe_bound(proof, y) > 0.0;
}

// The node's LP, warm from the current basis; a solve that hits its cap or
// claims an infeasibility its ray does not prove runs once more from a
// slack basis.
Status Tree::Impl::solve_lp(std::int64_t cap) {
    Status status = lp->solve(lp_limits(cap));
    iterations += lp->iterations();
    const bool doubtful = status == Status::IterationLimit ||
                          (status == Status::Infeasible && !proves_infeasible(lp->farkas()));
    if (doubtful) {
        Basis slack;
        slack.cols.assign(model.lp.num_cols, BasisStatus::AtLower);
        slack.rows.assign(model.lp.num_rows, BasisStatus::Basic);
        lp->set_basis(slack);
        status = lp->solve(lp_limits(cap < 0 ? cap : 4 * cap));
        iterations += lp->iterations();
    }
    return status;
}

// Reduced-cost fixing. With the safe bound S of the node's duals, a column
// whose reduced cost d (taken at its lower end, past rounding) is positive
// costs at least S + d (x_j - l_j) anywhere in the box: values for which
// that passes the incumbent cannot improve on it and leave the node's box.
// Alike at the upper bound for negative d.
void Tree::Impl::fix_by_reduced_cost(double safe) {
    // The argument pairs the bound with the reduced costs of the same duals.
    if (!plain_bound || !std::isfinite(incumbent_objective) || !std::isfinite(safe)) return;
    const double room = incumbent_objective - safe;
    if (!(room >= 0.0)) return;
    const Model& md = lp->model();
    // The reduced costs of the very multipliers the safe bound used.
    const std::vector<double> y = certificate(md, lp->row_duals());
    for (int j : int_cols) {
        const double lower = cur_lower[j], upper = cur_upper[j];
        if (lower == upper || !std::isfinite(lower) || !std::isfinite(upper)) continue;
        double d = md.cost[j], size = std::fabs(md.cost[j]);
        for (int at = md.col_start[j]; at < md.col_start[j + 1]; ++at) {
            d -= md.value[at] * y[md.row_index[at]];
            size += std::fabs(md.value[at] * y[md.row_index[at]]);
        }
        const double error = 1e-9 * (size + 1.0);
        if (d - error > 0.0) {
            const double steps = std::floor(room / (d - error) * (1.0 + 1e-9) + 1e-9);
            if (lower + steps < upper) set_bounds(j, lower, lower + steps);
        } else if (d + error < 0.0) {
            const double steps = std::floor(room / -(d + error) * (1.0 + 1e-9) + 1e-9);
            if (upper - steps > lower) set_bounds(j, upper - steps, upper);
        }
    }
}

// The expected objective gain per unit of a branch on column j; columns
// never measured take the average of those that were.
double Tree::Impl::pseudo_gain(int j, int side) const {
    const PseudoCost& p = pseudo[j];
    if (p.count[side] > 0) return p.sum[side] / p.count[side];
    if (pseudo_samples[side] > 0) return pseudo_total[side] / pseudo_samples[side];
    return 1.0;
}

void Tree::Impl::record_gain(int j, int side, double gain) {
    pseudo[j].sum[side] += gain;
    ++pseudo[j].count[side];
    pseudo_total[side] += gain;
    ++pseudo_samples[side];
}

// Reliability branching. Fractional columns are ranked by the product of
// their pseudo-cost gains; those whose pseudo-costs rest on fewer than
// `reliability` samples are strong branched, best first, until
// `strong_lookahead` of them in a row beat nothing. A side that strong
// branching proves infeasible or past the cutoff leaves the node's box
// (Resolve); both sides so proven prune the node.
Tree::Impl::Choice Tree::Impl::choose(const std::vector<double>& x, double objective, int& column) {
    struct Candidate {
        int col;
        double fraction, score;
    };
    std::vector<Candidate> candidates;
    for (int j : int_cols) {
        const double f = x[j] - std::floor(x[j]);
        if (f <= kIntegralityTolerance || f >= 1.0 - kIntegralityTolerance) continue;
        const double down = pseudo_gain(j, 0) * f, up = pseudo_gain(j, 1) * (1.0 - f);
        candidates.push_back({j, f, std::max(down, kScoreEpsilon) * std::max(up, kScoreEpsilon)});
    }
    if (candidates.empty()) return Choice::Pruned;  // not reached: the caller handles integral points
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    column = candidates.front().col;
    double best = candidates.front().score;
    // A score from trusted pseudo-costs stands; a guess gives way to the
    // first measured one.
    const PseudoCost& front = pseudo[column];
    bool best_measured = std::min(front.count[0], front.count[1]) >= options.reliability;
    int strong = 0, idle = 0;
    const std::int64_t cap = 2 * (model.lp.num_cols + model.lp.num_rows) + 50;
    for (const Candidate& c : candidates) {
        const PseudoCost& p = pseudo[c.col];
        if (std::min(p.count[0], p.count[1]) >= options.reliability) continue;
        if (strong >= options.strong_candidates || idle >= options.strong_lookahead) break;
        ++strong;
        const int j = c.col;
        const double lower = cur_lower[j], upper = cur_upper[j];
        double gain[2] = {-1.0, -1.0};
        bool dead[2] = {false, false};
        double dead_bound[2] = {kInfinity, kInfinity};
        for (int side = 0; side < 2; ++side) {
            if (side == 0) set_bounds(j, lower, std::floor(x[j]));
            else set_bounds(j, std::ceil(x[j]), upper);
            const Status status = lp->solve(lp_limits(cap));
            iterations += lp->iterations();
            if (status == Status::Infeasible && proves_infeasible(lp->farkas())) {
                dead[side] = true;
            } else if (status == Status::Optimal) {
                const double safe = safe_bound();
                if (safe >= cutoff()) {
                    dead[side] = true;
                    dead_bound[side] = safe;
                }
                gain[side] = std::max(0.0, lp->objective() - objective);
            }
            set_bounds(j, lower, upper);
        }
        if (gain[0] >= 0.0) record_gain(j, 0, gain[0] / c.fraction);
        if (gain[1] >= 0.0) record_gain(j, 1, gain[1] / (1.0 - c.fraction));
        if (dead[0] && dead[1]) {
            pruned_bound = std::min({pruned_bound, dead_bound[0], dead_bound[1]});
            return Choice::Pruned;
        }
        if (dead[0] || dead[1]) {
            const int side = dead[0] ? 0 : 1;
            pruned_bound = std::min(pruned_bound, dead_bound[side]);
            if (side == 0) set_bounds(j, std::ceil(x[j]), upper);
            else set_bounds(j, lower, std::floor(x[j]));
            column = j;
            return Choice::Resolve;
        }
        const double down = gain[0] >= 0.0 ? gain[0] : pseudo_gain(j, 0) * c.fraction;
        const double up = gain[1] >= 0.0 ? gain[1] : pseudo_gain(j, 1) * (1.0 - c.fraction);
        const double score = std::max(down, kScoreEpsilon) * std::max(up, kScoreEpsilon);
        if (!best_measured || score > best) {
            best = score;
            column = j;
            best_measured = true;
            idle = 0;
        } else {
            ++idle;
        }
    }
    return Choice::Branch;
}

// A dive from the root: fix the least fractional integer column at its
// nearest value, solve, and again, until the LP is integral (a point), or
// infeasible or past the cutoff (give up). The root's bounds and basis come
// back afterwards.
void Tree::Impl::dive() {
    const Basis basis = lp->basis();
    const std::vector<double> lower = cur_lower, upper = cur_upper;
    const std::int64_t cap = 4 * (model.lp.num_cols + model.lp.num_rows) + 100;
    for (std::size_t step = 0; step <= int_cols.size(); ++step) {
        const std::vector<double>& x = lp->col_values();
        int pick = -1;
        double least = 1.0;
        for (int j : int_cols) {
            const double f = std::fabs(x[j] - std::nearbyint(x[j]));
            if (f > kIntegralityTolerance && f < least) least = f, pick = j;
        }
        if (pick < 0) {
            try_point(x, PointSource::Diving);
            break;
        }
        const double v = std::nearbyint(x[pick]);
        set_bounds(pick, v, v);
        if (lp->solve(lp_limits(cap)) != Status::Optimal) break;
        iterations += lp->iterations();
        if (lp->objective() >= incumbent_objective) break;
    }
    for (int j = 0; j < model.lp.num_cols; ++j) set_bounds(j, lower[j], upper[j]);
    lp->set_basis(basis);
}

double Tree::Impl::proven_bound(const Node* current) const {
    double bound = std::min({incumbent_objective, pruned_bound, unresolved_bound});
    if (!open.empty()) bound = std::min(bound, open.front().bound);
    if (current) bound = std::min(bound, current->bound);
    return bound;
}

void Tree::Impl::log_line(const Node* current, const char* event) {
    if (!options.log) return;
    const Clock::time_point now = Clock::now();
    if (!event && std::chrono::duration<double>(now - last_log).count() < options.log_seconds) return;
    last_log = now;
    const double bound = proven_bound(current);
    char line[200];
    std::snprintf(line, sizeof line, "%10lld nodes %8zu open  incumbent %-16.10g bound %-16.10g gap %8.4g%%  %.2fs%s%s",
                  static_cast<long long>(nodes), open.size() + (current ? 1 : 0), incumbent_objective, bound,
                  100.0 * gap_of(incumbent_objective, bound), seconds(), event ? "  " : "", event ? event : "");
    options.log(line);
}

TreeResult Tree::Impl::answer(TreeStatus status, const Node* current) {
    TreeResult r;
    r.status = status;
    r.point = incumbent;
    r.objective = incumbent_objective;
    r.source = source;
    r.nodes = nodes;
    r.lp_iterations = iterations;
    // A proven optimum needs no word on the nodes that lacked a proof of
    // their own (their parents' bounds covered them).
    r.note = status == TreeStatus::Optimal ? std::string() : note;
    if (status == TreeStatus::Infeasible) {
        r.bound = kInfinity;
    } else if (status == TreeStatus::Unbounded) {
        r.bound = -kInfinity;
    } else {
        r.bound = proven_bound(current);
    }
    r.gap = gap_of(r.objective, r.bound);
    return r;
}

// The relaxation is unbounded: the model is too if it has an integral point
// (its data being rational), which a search on the zero objective looks for.
TreeResult Tree::Impl::unbounded() {
    if (incumbent.empty()) {
        MilpModel feasibility = model;
        std::fill(feasibility.lp.cost.begin(), feasibility.lp.cost.end(), 0.0);
        TreeOptions o;
        o.first_point = true;
        Tree search(std::move(feasibility), o);
        TreeLimits l = limits;
        if (l.seconds < kInfinity) l.seconds = std::max(0.0, l.seconds - seconds());
        const TreeResult found = search.solve(l);
        nodes += found.nodes;
        iterations += found.lp_iterations;
        if (!found.point.empty()) try_point(found.point, PointSource::Tree);
        if (incumbent.empty()) {
            if (found.status == TreeStatus::Infeasible) return answer(TreeStatus::Infeasible, nullptr);
            note = "the relaxation is unbounded; no integral point was found";
            TreeResult r = answer(found.status, nullptr);
            r.bound = -kInfinity;
            return r;
        }
    }
    return answer(TreeStatus::Unbounded, nullptr);
}

// A node's memory, about: its bound changes, and half the basis it shares
// with its sibling.
std::size_t node_bytes(const Node& node) {
    std::size_t bytes = sizeof(Node) + node.changes.capacity() * sizeof(BoundChange);
    if (node.basis) bytes += (sizeof(Basis) + node.basis->cols.size() + node.basis->rows.size()) / 2;
    return bytes;
}

void Tree::Impl::push_open(Node node) {
    open_bytes += node_bytes(node);
    open.push_back(std::move(node));
    std::push_heap(open.begin(), open.end(), LaterNode());
}

Node Tree::Impl::pop_open() {
    std::pop_heap(open.begin(), open.end(), LaterNode());
    Node node = std::move(open.back());
    open.pop_back();
    open_bytes -= std::min(open_bytes, node_bytes(node));
    return node;
}

TreeResult Tree::Impl::run() {
    const int n = model.lp.num_cols;
    pseudo.assign(n, PseudoCost{});
    const std::int64_t node_cap = 100 * (n + model.lp.num_rows) + 1000;
    Node current_node;
    Node* current = &current_node;  // null: take the best open node
    bool at_root = true;
    int plunge_length = 0;
    const int plunge_limit = 2 * static_cast<int>(int_cols.size()) + 20;
    while (true) {
        if (options.first_point && !incumbent.empty()) break;
        if (out_of_limits()) break;
        if (!current) {
            while (!open.empty() && open.front().bound >= cutoff())
                pruned_bound = std::min(pruned_bound, pop_open().bound);
            if (open.empty()) break;
            current_node = pop_open();
            plunge_length = 0;
            current = &current_node;
            move_to(current->changes);
            if (current->basis) lp->set_basis(*current->basis);
        }
        ++nodes;
        log_line(current, nullptr);
        if (divisor_infeasible()) {
            current = nullptr;
            continue;
        }
        // The node's LP, solved again while strong branching narrows its box.
        int column = -1;
        bool branch = false;
        double objective = 0.0;
        std::vector<double> x;
        std::shared_ptr<const Basis> basis;
        int resolves = 0;
        while (true) {
            const Status status = solve_lp(node_cap);
            if (status == Status::Infeasible) {
                if (!proves_infeasible(lp->farkas())) {
                    unresolved_bound = std::min(unresolved_bound, current->bound);
                    note = "an LP's infeasibility could not be proven";
                }
                break;
            }
            if (status == Status::Unbounded) {
                if (at_root) return unbounded();
                unresolved_bound = std::min(unresolved_bound, current->bound);
                note = "a node's LP was unbounded below a bounded root";
                break;
            }
            if (status != Status::Optimal) {
                // Out of time, stopped, or the LP failed: the subtree keeps
                // its parent's bound.
                unresolved_bound = std::min(unresolved_bound, current->bound);
                if (status == Status::IterationLimit) note = "a node's LP hit its iteration cap";
                out_of_limits();
                break;
            }
            const double safe = safe_bound();
            if (std::isfinite(safe)) current->bound = std::max(current->bound, safe);
            else if (note.empty()) note = "a node's LP has no safe bound (a free column with a reduced cost)";
            if (current->bound >= cutoff()) {
                pruned_bound = std::min(pruned_bound, current->bound);
                break;
            }
            objective = lp->objective();
            x = lp->col_values();
            fix_by_reduced_cost(safe);
            bool integral = true;
            for (int j : int_cols)
                integral = integral && std::fabs(x[j] - std::nearbyint(x[j])) <= kIntegralityTolerance;
            if (integral) {
                try_point(x, PointSource::Tree);
                if (current->bound >= cutoff()) {
                    pruned_bound = std::min(pruned_bound, current->bound);
                    break;
                }
                // The point did not close the node: branch on the integer
                // that rounding moved most, if any did strictly inside its
                // bounds (one held at a bound only to the LP's tolerance
                // would give a child with the node's own box).
                double widest = 0.0;
                for (int j : int_cols) {
                    const double off = std::fabs(x[j] - std::nearbyint(x[j]));
                    if (off > widest && x[j] > cur_lower[j] && x[j] < cur_upper[j]) widest = off, column = j;
                }
                if (widest == 0.0) {
                    unresolved_bound = std::min(unresolved_bound, current->bound);
                    if (note.empty()) note = "an integral node's LP bound could not be proven";
                    break;
                }
                basis = std::make_shared<const Basis>(lp->basis());
                branch = true;
                break;
            }
            if (at_root && options.heuristics) {
                try_point(x, PointSource::Rounding);
                if (!(options.first_point && !incumbent.empty())) dive();
                at_root = false;
                continue;  // the root's LP again, from the same basis, now with a cutoff
            }
            at_root = false;
            basis = std::make_shared<const Basis>(lp->basis());
            if (resolves > static_cast<int>(int_cols.size()) + 4) {
                // Enough narrowing: branch on the pseudo-costs alone.
                const int reliability = options.reliability;
                options.reliability = 0;
                choose(x, objective, column);
                options.reliability = reliability;
            } else {
                const Choice choice = choose(x, objective, column);
                if (choice == Choice::Pruned) break;
                if (choice == Choice::Resolve) {
                    ++resolves;
                    continue;
                }
            }
            branch = true;
            break;
        }
        at_root = false;
        if (!branch) {
            current = nullptr;
            continue;
        }
        // Two children; the one with the smaller expected gain is plunged
        // into while its parent's LP objective stays in the better part of
        // the gap, and the other waits with the parent's basis.
        const double v = x[column];
        const double f = v - std::floor(v);
        const double lower = cur_lower[column], upper = cur_upper[column];
        const double child_lower[2] = {lower, std::max(lower, std::ceil(v))};
        const double child_upper[2] = {std::min(upper, std::floor(v)), upper};
        const std::vector<BoundChange> base = changes();
        Node child[2];
        bool exists[2];
        for (int side = 0; side < 2; ++side) {
            // A side past the column's bounds (v held its bound only to the
            // LP's tolerance) is empty.
            exists[side] = child_lower[side] <= child_upper[side];
            child[side].changes = base;
            const BoundChange c{column, child_lower[side], child_upper[side]};
            bool replaced = false;
            for (BoundChange& b : child[side].changes)
                if (b.col == column) b = c, replaced = true;
            if (!replaced) child[side].changes.push_back(c);
            child[side].bound = current->bound;
            child[side].estimate = objective + (side == 0 ? pseudo_gain(column, 0) * f : pseudo_gain(column, 1) * (1.0 - f));
            child[side].depth = current->depth + 1;
            child[side].basis = basis;
        }
        int dive_side = child[0].estimate <= child[1].estimate ? 0 : 1;
        if (!exists[dive_side]) dive_side = 1 - dive_side;
        const double best_open = open.empty() ? current->bound : std::min(current->bound, open.front().bound);
        // A plunge ends after plunge_limit nodes in any case: along an
        // unbounded integer column it would never end by itself.
        const bool plunge = plunge_length < plunge_limit &&
                            (!std::isfinite(incumbent_objective) || !std::isfinite(best_open) ||
                             objective <= best_open + 0.5 * (incumbent_objective - best_open));
        plunge_length = plunge ? plunge_length + 1 : 0;
        if (exists[1 - dive_side]) push_open(std::move(child[1 - dive_side]));
        current = nullptr;
        if (!exists[dive_side]) continue;
        if (plunge) {
            current_node = std::move(child[dive_side]);
            current = &current_node;
            set_bounds(column, child_lower[dive_side], child_upper[dive_side]);
        } else {
            push_open(std::move(child[dive_side]));
        }
    }
    if (options.first_point && !incumbent.empty()) return answer(TreeStatus::Interrupted, nullptr);
    if (stopped) {
        TreeResult r = answer(stop_status, current);
        log_line(current, "stopped");
        return r;
    }
    // Every node is closed.
    TreeStatus status;
    if (incumbent.empty()) {
        status = unresolved_bound < kInfinity ? TreeStatus::Unproven : TreeStatus::Infeasible;
    } else {
        const double bound = proven_bound(nullptr);
        const double tolerance = std::max(options.absolute_gap, options.relative_gap * std::fabs(incumbent_objective));
        status = incumbent_objective - bound <= tolerance * (1.0 + 1e-12) ? TreeStatus::Optimal : TreeStatus::Unproven;
    }
    TreeResult r = answer(status, nullptr);
    log_line(nullptr, to_string(status));
    return r;
}

Tree::Tree(MilpModel model, TreeOptions options)
    : impl_(std::make_unique<Impl>(std::move(model), std::move(options))) {}

Tree::~Tree() = default;

const MilpModel& Tree::model() const { return impl_->model; }

bool Tree::add_incumbent(const std::vector<double>& values) {
    // The model as given is only read after construction: the check is
    // safe beside a running solve().
    if (point_violation(impl_->model, values) > kPointTolerance) return false;
    std::lock_guard<std::mutex> lock(queue_mutex_);
    queue_.push_back(values);
    return true;
}

TreeResult Tree::solve(const TreeLimits& limits) {
    Impl& s = *impl_;
    s.limits = limits;
    s.started = s.last_log = Clock::now();
    s.open.clear();
    s.open_bytes = 0;
    s.nodes = s.iterations = 0;
    s.pruned_bound = s.unresolved_bound = kInfinity;
    s.stopped = false;
    s.note.clear();
    if (s.bounds_cross) {
        s.note = "the rows' implied bounds cross";
        return s.answer(TreeStatus::Infeasible, nullptr);
    }
    s.move_to({});
    s.drain(*this);
    // Points given during the search arrive between nodes.
    s.limits.poll = [this, &s, poll = limits.poll]() {
        s.drain(*this);
        return poll ? poll() : false;
    };
    return s.run();
}

}  // namespace Brevantis::Lp
