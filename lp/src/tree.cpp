// The tree loop. Each round takes a node (the child the last one plunged
// into, else the open node with the smallest bound), puts its bounds on the
// one LP solver, solves it warm from the parent's basis, and then
//   - prunes it when infeasible or when its bound reaches the cutoff;
//   - takes its point as the incumbent when the integer columns are
//     integral (rounded, and checked against the rows);
//   - else tightens bounds by reduced-cost fixing and branches on the
//     column with the best pseudo-cost score, plunging into the child on
//     the side the value rounds to.
#include "brevantis_lp/tree.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <queue>
#include <stdexcept>

#include "brevantis_lp/solver.h"

namespace Brevantis::Lp {

const char* to_string(TreeStatus status) {
    switch (status) {
        case TreeStatus::Optimal: return "optimal";
        case TreeStatus::Infeasible: return "infeasible";
        case TreeStatus::RelaxationUnbounded: return "relaxation unbounded";
        case TreeStatus::NodeLimit: return "node limit";
        case TreeStatus::TimeLimit: return "time limit";
        case TreeStatus::Interrupted: return "interrupted";
        case TreeStatus::Incomplete: return "incomplete";
    }
    return "unknown";
}

namespace {

struct Node {
    double bound;                      // the parent's LP bound
    int depth;
    std::vector<BoundChange> changes;  // from the root, in order
    Basis basis;                       // the parent's final basis
    // The branching that made it, for the pseudo-costs.
    int branched = -1;
    int up = 0;
    double distance = 0.0;
};

struct ByBound {
    bool operator()(const Node* a, const Node* b) const { return a->bound > b->bound; }
};

// Average objective gain per unit of change, per column and direction.
struct PseudoCosts {
    std::vector<double> sum[2];
    std::vector<int> count[2];
    explicit PseudoCosts(int n) {
        for (int s = 0; s < 2; ++s) {
            sum[s].assign(n, 0.0);
            count[s].assign(n, 0);
        }
    }
    void record(int col, int up, double gain, double distance) {
        if (!(distance > 0.0) || !std::isfinite(gain)) return;
        sum[up][col] += std::max(gain, 0.0) / distance;
        ++count[up][col];
    }
    double estimate(int col, int up) const {
        if (count[up][col] > 0) return sum[up][col] / count[up][col];
        double total = 0.0;
        int known = 0;
        for (std::size_t j = 0; j < sum[up].size(); ++j)
            if (count[up][j] > 0) {
                total += sum[up][j] / count[up][j];
                ++known;
            }
        return known > 0 ? total / known : 1.0;
    }
};

}  // namespace

TreeResult branch_and_bound(const Model& input, const TreeOptions& options) {
    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    Solver lp(input);
    const Model& model = lp.model();
    const int n = model.num_cols;
    if (options.integer.size() != static_cast<std::size_t>(n))
        throw std::invalid_argument("the tree needs one integer flag per column");
    const std::vector<double> root_lower = model.col_lower, root_upper = model.col_upper;
    std::vector<double> lower = root_lower, upper = root_upper;  // what lp holds now

    TreeResult result;
    double cutoff = options.cutoff;  // the incumbent's objective, or one known
    auto closes = [&](double bound) {
        return bound >= cutoff - std::max(options.absolute_gap, options.relative_gap * std::fabs(cutoff));
    };
    PseudoCosts pseudo(n);
    std::priority_queue<Node*, std::vector<Node*>, ByBound> open;
    std::vector<std::unique_ptr<Node>> store;  // owns every node until the end
    auto make = [&](Node node) {
        store.push_back(std::make_unique<Node>(std::move(node)));
        return store.back().get();
    };
    Node* next = make(Node{-kInfinity, 0, {}, lp.basis()});
    bool plunging = true;  // next continues from lp's current basis
    double last_log = 0.0;

    auto global_bound = [&](double current) {
        double bound = current;
        if (!open.empty()) bound = std::min(bound, open.top()->bound);
        return bound;
    };
    auto write_log = [&](double bound) {
        if (!options.log) return;
        char line[200];
        const double gap = result.has_point ? (cutoff - bound) / std::max(1.0, std::fabs(cutoff)) : kInfinity;
        std::snprintf(line, sizeof line, "%10lld nodes %8zu open  incumbent %-14.8g bound %-14.8g gap %7.3g%%  %.1fs",
                      static_cast<long long>(result.nodes), open.size(), cutoff, bound, 100.0 * gap, elapsed());
        options.log(line);
    };

    TreeStatus stopped = TreeStatus::Optimal;  // Optimal: not stopped
    double closed = kInfinity;  // the smallest bound of a node dropped by its bound
    for (;;) {
        if (!next) {
            while (!open.empty() && closes(open.top()->bound)) {
                closed = std::min(closed, open.top()->bound);
                open.pop();
            }
            if (open.empty()) break;
            next = open.top();
            open.pop();
            plunging = false;
        }
        // Limits, between nodes.
        if (options.stop && options.stop->load(std::memory_order_relaxed)) stopped = TreeStatus::Interrupted;
        else if (options.node_limit >= 0 && result.nodes >= options.node_limit) stopped = TreeStatus::NodeLimit;
        else if (elapsed() >= options.seconds) stopped = TreeStatus::TimeLimit;
        if (stopped != TreeStatus::Optimal) {
            open.push(next);
            break;
        }
        Node& node = *next;
        next = nullptr;
        ++result.nodes;

        // The node's bounds, changed on the solver only where they differ.
        std::vector<double> want_lower = root_lower, want_upper = root_upper;
        for (const BoundChange& c : node.changes) {
            want_lower[c.col] = c.lower;
            want_upper[c.col] = c.upper;
        }
        for (int j = 0; j < n; ++j) {
            if (want_lower[j] != lower[j] || want_upper[j] != upper[j]) {
                lp.set_col_bounds(j, want_lower[j], want_upper[j]);
                lower[j] = want_lower[j];
                upper[j] = want_upper[j];
            }
        }
        if (!plunging) lp.set_basis(node.basis);
        Limits limits;
        limits.seconds = options.seconds - elapsed();
        limits.stop = options.stop;
        const Status status = lp.solve(limits);
        result.lp_iterations += lp.iterations();
        if (status == Status::TimeLimit || status == Status::Interrupted) {
            stopped = status == Status::TimeLimit ? TreeStatus::TimeLimit : TreeStatus::Interrupted;
            open.push(&node);
            break;
        }
        if (status == Status::Unbounded && node.depth == 0) {
            result.status = TreeStatus::RelaxationUnbounded;
            return result;
        }
        if (status != Status::Optimal) {
            plunging = false;
            if (status != Status::Infeasible) {
                // The LP gave up: the node is dropped unproven, and the
                // bound stays at its parent's.
                closed = std::min(closed, node.bound);
                result.safe = false;
            }
            continue;
        }
        const double value = lp.objective();
        const double safe = lp.safe_bound();
        double bound = value;
        if (std::isnan(safe)) result.safe = false;
        else bound = std::min(value, safe);
        bound = std::max(bound, node.bound);
        // Pseudo-costs learn from the branching that made this node.
        if (node.branched >= 0 && std::isfinite(node.bound))
            pseudo.record(node.branched, node.up, bound - node.bound, node.distance);
        if (closes(bound)) {
            closed = std::min(closed, bound);
            plunging = false;
            continue;
        }
        // Integral? Then a candidate, its integers rounded and its rows checked.
        const std::vector<double>& x = lp.col_values();
        int branch = -1;
        double best_score = -1.0;
        for (int j = 0; j < n; ++j) {
            if (!options.integer[j]) continue;
            const double f = x[j] - std::floor(x[j]);
            if (f <= options.integrality_tolerance || f >= 1.0 - options.integrality_tolerance) continue;
            const double down = pseudo.estimate(j, 0) * f, up = pseudo.estimate(j, 1) * (1.0 - f);
            const double score = std::max(down, 1e-6) * std::max(up, 1e-6);
            if (score > best_score) {
                best_score = score;
                branch = j;
            }
        }
        if (branch < 0) {
            std::vector<double> point = x;
            for (int j = 0; j < n; ++j)
                if (options.integer[j]) point[j] = std::round(point[j]);
            double objective = model.objective_offset;
            for (int j = 0; j < n; ++j) objective += model.cost[j] * point[j];
            std::vector<double> activity(model.num_rows, 0.0);
            for (int j = 0; j < n; ++j)
                for (int at = model.col_start[j]; at < model.col_start[j + 1]; ++at)
                    activity[model.row_index[at]] += model.value[at] * point[j];
            bool holds = true;
            for (int i = 0; i < model.num_rows && holds; ++i) {
                const double slack = kPrimalFeasibilityTolerance * (1.0 + std::fabs(activity[i]));
                holds = activity[i] >= model.row_lower[i] - slack && activity[i] <= model.row_upper[i] + slack;
            }
            if (holds && objective < cutoff) {
                cutoff = objective;
                result.has_point = true;
                result.objective = objective;
                result.x = point;
            }
            plunging = false;
            continue;
        }
        // Reduced-cost fixing: a nonbasic integer column whose reduced cost
        // alone would carry the bound past the cutoff keeps only the values
        // that do not.
        std::vector<BoundChange> changes = node.changes;
        if (std::isfinite(cutoff)) {
            const std::vector<double>& d = lp.reduced_costs();
            const double room = cutoff - bound;
            for (int j = 0; j < n; ++j) {
                if (!options.integer[j] || !std::isfinite(lower[j]) || !std::isfinite(upper[j])) continue;
                if (d[j] > 0.0 && x[j] == lower[j]) {
                    const double top = lower[j] + std::floor(room / d[j] + 1e-9);
                    if (top < upper[j]) changes.push_back({j, lower[j], std::max(lower[j], top)});
                } else if (d[j] < 0.0 && x[j] == upper[j]) {
                    const double bottom = upper[j] - std::floor(room / -d[j] + 1e-9);
                    if (bottom > lower[j]) changes.push_back({j, std::min(upper[j], bottom), upper[j]});
                }
            }
        }
        // Two children; the one the value rounds to is plunged into.
        const double v = x[branch];
        double child_lower = lower[branch], child_upper = upper[branch];
        for (const BoundChange& c : changes)
            if (c.col == branch) {
                child_lower = c.lower;
                child_upper = c.upper;
            }
        Node down{bound, node.depth + 1, changes, lp.basis(), branch, 0, v - std::floor(v)};
        down.changes.push_back({branch, child_lower, std::floor(v)});
        Node up{bound, node.depth + 1, std::move(changes), lp.basis(), branch, 1, std::ceil(v) - v};
        up.changes.push_back({branch, std::ceil(v), child_upper});
        const bool go_up = v - std::floor(v) >= 0.5;
        Node* first = make(std::move(go_up ? up : down));
        Node* second = make(std::move(go_up ? down : up));
        open.push(second);
        next = first;
        plunging = true;

        if (options.log && elapsed() - last_log >= options.log_seconds) {
            last_log = elapsed();
            write_log(global_bound(bound));
        }
    }
    // The bound: the open nodes', the dropped ones', and the incumbent's.
    double bound = std::min(closed, result.has_point ? result.objective : kInfinity);
    while (!open.empty()) {
        bound = std::min(bound, open.top()->bound);
        open.pop();
    }
    result.bound = bound;
    if (stopped != TreeStatus::Optimal) result.status = stopped;
    else if (result.has_point) result.status = closes(bound) ? TreeStatus::Optimal : TreeStatus::Incomplete;
    else result.status = std::isfinite(closed) ? TreeStatus::Incomplete : TreeStatus::Infeasible;
    write_log(result.bound);
    return result;
}

}  // namespace Brevantis::Lp
