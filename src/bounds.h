// The variable bounds of the node being solved: what changes from node to
// node, kept apart from the flat model, which does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "brevantis/problem.h"

namespace Brevantis::detail {

enum class BoundSide { LOWER, UPPER };

// Bounds as flat arrays by variable index. The relaxation reads them; the
// search owns them and changes them only through a BoundTrail.
struct Bounds {
    // The bounds as the caller set them.
    explicit Bounds(const Problem& problem) {
        lower.reserve(problem.variables().size());
        upper.reserve(problem.variables().size());
        for (const Variable& variable : problem.variables()) {
            lower.push_back(variable.lower);
            upper.push_back(variable.upper);
        }
    }

    double& at(BoundSide side, std::int32_t var) {
        return side == BoundSide::UPPER ? upper[var] : lower[var];
    }

    std::vector<double> lower;
    std::vector<double> upper;
};

// One bound of one variable, as branching sets it.
struct BoundChange {
    std::int32_t var = -1;  // -1 changes nothing
    BoundSide side = BoundSide::LOWER;
    double value = 0.0;
};

// Applies bound changes and undoes them back to a mark, newest first. It logs
// only the changes on the path from the root to the current node, so its
// memory grows with the depth, not with depth times the problem.
class BoundTrail {
public:
    explicit BoundTrail(Bounds& bounds) : bounds_(bounds) {}

    // A mark to rewind to: the bounds as they stand now.
    std::size_t mark() const { return undo_.size(); }

    void apply(const BoundChange& change) {
        if (change.var < 0) return;
        double& bound = bounds_.at(change.side, change.var);
        undo_.push_back({change.var, change.side, bound});
        bound = change.value;
    }

    void rewind(std::size_t mark) {
        while (undo_.size() > mark) {
            const BoundChange& old = undo_.back();
            bounds_.at(old.side, old.var) = old.value;
            undo_.pop_back();
        }
    }

private:
    Bounds& bounds_;
    std::vector<BoundChange> undo_;  // each change's bound as it was before
};

}  // namespace Brevantis::detail
