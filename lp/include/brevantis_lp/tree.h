// A branch-and-bound over the exact LP: best-bound node choice with
// depth-first plunging, pseudo-cost branching, reduced-cost fixing against
// the incumbent, each child warm-started from its parent's basis, and the
// safe bound of every node's duals so that pruning rests on no tolerance
// where the duals allow it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "brevantis_lp/model.h"
#include "brevantis_lp/tolerances.h"

namespace Brevantis::Lp {

// One bound change of a node against its parent, kept apart from the model.
struct BoundChange {
    int col;
    double lower, upper;
};

struct TreeOptions {
    // ---- Problem specification
    std::vector<char> integer;  // per column: non-zero where it must be integral
    // ---- Resource constraints
    std::int64_t node_limit = -1;  // negative: none
    double seconds = kInfinity;
    const std::atomic<bool>* stop = nullptr;  // checked between nodes and in each LP
    // ---- Search
    double relative_gap = 1e-6, absolute_gap = 1e-9;
    double integrality_tolerance = 1e-6;
    double cutoff = kInfinity;  // objective of a point known from elsewhere
    // ---- Log: a line every log_seconds (nodes, open, incumbent, bound, gap, time)
    std::function<void(const std::string&)> log;
    double log_seconds = 1.0;
};

enum class TreeStatus {
    Optimal,             // the incumbent is within the gap of the bound
    Infeasible,          // no integral point: every node pruned with none found
    RelaxationUnbounded, // the root LP is unbounded: the tree cannot bound it
    NodeLimit,
    TimeLimit,
    Interrupted,
    Incomplete,          // some node's LP gave up: no proof of optimality or infeasibility
};
const char* to_string(TreeStatus status);

struct TreeResult {
    TreeStatus status = TreeStatus::Infeasible;
    bool has_point = false;
    double objective = kInfinity;  // of the point, offset included
    std::vector<double> x;
    double bound = -kInfinity;  // on the optimum, over the open nodes
    // Every pruning and the bound rest on Neumaier and Shcherbina's safe
    // bound; false where some node's duals gave none and its LP value served.
    bool safe = true;
    std::int64_t nodes = 0;
    std::int64_t lp_iterations = 0;
};

// Minimises the model with the columns options.integer names integral.
// Throws std::invalid_argument as Solver does, or when options.integer has
// the wrong size.
TreeResult branch_and_bound(const Model& model, const TreeOptions& options);

}  // namespace Brevantis::Lp
