// A branch-and-bound over the exact LP: the MILP's proof.
//
// Best-bound node choice with depth-first plunging; branching on
// pseudo-costs that strong branching initialises (reliability branching,
// most-fractional where no LP answer tells more); at every node the
// incumbent's objective as the cutoff and reduced-cost fixing against it;
// each child's LP warm started by dual simplex from its parent's basis in
// one Solver. A node is pruned by bound only when the LP's safe bound says
// so, and an infeasible node only when its Farkas ray proves it under
// rounding: a proof never rests on a tolerance.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "brevantis_lp/model.h"
#include "brevantis_lp/solver.h"

namespace Brevantis::Lp {

// The tree's numeric constants, in one place.
// A point from any source is taken only when its rows and bounds hold to
// this (absolute, in the model's units) after its integers are rounded.
inline constexpr double kPointTolerance = 1e-6;
// Gap tolerances: proven optimal when incumbent - bound <= max(absolute,
// relative * |incumbent|).
inline constexpr double kRelativeGap = 1e-6;
inline constexpr double kAbsoluteGap = 1e-9;

// The LP model (a minimisation) and which of its columns are integer.
struct MilpModel {
    Model lp;
    std::vector<char> integer;  // one per column; non-zero: integer
};

enum class TreeStatus {
    Optimal,      // the incumbent is proven within the gap tolerances
    Infeasible,   // proven: every node's LP infeasible by its Farkas ray
    Unbounded,    // the relaxation has a ray and the model an integral point
    NodeLimit,
    TimeLimit,
    MemoryLimit,  // the open nodes took the memory the limits give them
    Interrupted,  // the stop flag or the poll asked for it
    Unproven,     // the tree ran out of nodes, but some node's LP could not
                  // be proven (no safe bound, an unverifiable ray): the gap
                  // stays open
};
const char* to_string(TreeStatus status);

// Which source found the reported point.
enum class PointSource { None, Given, Rounding, Diving, Tree };
const char* to_string(PointSource source);

struct TreeLimits {
    std::int64_t nodes = -1;   // negative: none
    double seconds = kInfinity;  // wall time, on the steady clock
    // Bytes the open nodes may hold; 0: no cap. Along unbounded integer
    // columns a tree can branch without end, and its nodes would take the
    // machine's memory before any other limit stops it.
    std::size_t memory = 0;
    const std::atomic<bool>* stop = nullptr;  // checked between nodes and in the LP
    // Called between nodes; true stops the search (Interrupted). A binding
    // checks for a signal here.
    std::function<bool()> poll;
};

struct TreeOptions {
    double relative_gap = kRelativeGap;
    double absolute_gap = kAbsoluteGap;
    // Progress lines (nodes, open nodes, incumbent, bound, gap, time), at
    // most every log_seconds and at each new incumbent.
    std::function<void(const std::string&)> log;
    double log_seconds = 1.0;
    // Called with each new incumbent: its objective, the proven bound then.
    std::function<void(const std::vector<double>&, double, double)> on_improvement;
    bool heuristics = true;      // rounding and a dive at the root
    int reliability = 4;         // strong-branching samples before a pseudo-cost is trusted
    int strong_candidates = 8;   // strong-branched candidates per node, at most
    int strong_lookahead = 4;    // candidates without a better score before strong branching stops
    bool first_point = false;    // stop at the first point (the unbounded case's search)
};

struct TreeResult {
    TreeStatus status = TreeStatus::Unproven;
    std::vector<double> point;   // empty: none found
    double objective = kInfinity;
    double bound = -kInfinity;   // proven lower bound on the optimum
    double gap = kInfinity;      // gap_of(objective, bound)
    std::int64_t nodes = 0;
    std::int64_t lp_iterations = 0;
    PointSource source = PointSource::None;
    std::string note;            // why a bound or a proof is missing, when one is
};

// The relative gap: (objective - bound) / max(|objective|, 1), 0 when they
// meet, infinite without a point or a bound.
double gap_of(double objective, double bound);

class Tree {
public:
    // Validates the model as the LP does, and the integer marks' length;
    // throws std::invalid_argument with the row or column at fault.
    explicit Tree(MilpModel model, TreeOptions options = {});
    ~Tree();

    // A point from outside. Checked here against the model (integrality to
    // kIntegralityTolerance, rows and bounds to kPointTolerance); false if it
    // fails. A point that passes is queued and taken as the cutoff before
    // the next node (its integers rounded, its continuous values placed by
    // the LP when that keeps it valid). Safe to call from another thread
    // while solve() runs.
    bool add_incumbent(const std::vector<double>& values);

    TreeResult solve(const TreeLimits& limits = {});

    const MilpModel& model() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::mutex queue_mutex_;
    std::vector<std::vector<double>> queue_;
};

// The point's worst violation of the model's rows, bounds and integrality
// (0 when it holds exactly); the check add_incumbent() and the answer use.
double point_violation(const MilpModel& model, const std::vector<double>& point);

}  // namespace Brevantis::Lp
