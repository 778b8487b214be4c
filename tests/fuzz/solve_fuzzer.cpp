// libFuzzer target: bytes become solver settings, a model-building sequence
// (fuzz_model.h) and one solve; the result is then checked against the model
// it came from. A failed check prints the calls that built the model and
// aborts, so libFuzzer keeps the input; with FUZZ_PRINT_MODEL set, every
// input run prints its calls and result.
#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <streambuf>
#include <string>
#include <vector>

#include "brevantis/problem.h"
#include "brevantis/solution.h"
#include "brevantis/solvers.h"
#include "fuzz_model.h"

using namespace Brevantis;
using fuzz_model::fail;
using fuzz_model::kInf;

namespace {

// Swallows the traces of verbose solves; formatting still runs.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// NaN in a bound, an objective coefficient or a coefficient; not in a
// right-hand side, whose row never holds, so that a model with one must have
// no incumbent and the check below holds the solver to that.
bool has_nan(const Problem& problem) {
    const std::int32_t n = problem.num_variables();
    for (const Variable& v : problem.variables()) {
        if (std::isnan(v.lower) || std::isnan(v.upper) || std::isnan(v.objective_coeff))
            return true;
    }
    for (const Constraint& c : problem.constraints()) {
        for (const auto& [var, coeff] : c.coefficients) {
            if (var >= 0 && var < n && std::isnan(coeff)) return true;
        }
    }
    return false;
}

// The exact sum of coeff * value over the terms, in extended precision
// (whose range holds any product of two doubles), and the rounding that the
// solver's own double arithmetic may add: 2(k+1) eps sum|coeff * value| for
// a double sum of k terms, plus half the smallest subnormal for each product
// that underflows. A constraint holds when its exact left-hand side is within
// 1e-6 plus that rounding of the right-hand side.
struct Sum {
    long double value = 0.0L;
    long double magnitude = 0.0L;
    int terms = 0;
    void add(double coeff, double x) {
        const long double product = static_cast<long double>(coeff) * x;
        value += product;
        magnitude += std::fabs(product);
        ++terms;
    }
    long double rounding() const {
        return 2.0L * (terms + 1) * DBL_EPSILON * magnitude +
               terms * static_cast<long double>(std::numeric_limits<double>::denorm_min()) / 2;
    }
};

void check(const Problem& problem, std::int32_t node_limit, const Solution& solution) {
    const std::int32_t n = problem.num_variables();
    const std::vector<double>& values = solution.get_values();
    if (static_cast<std::int64_t>(values.size()) != n) fail("values.size() != num_variables");

    const bool minimize = problem.objective_type() == ObjectiveType::MINIMIZE;
    const double no_incumbent = minimize ? kInf : -kInf;
    const double objective = solution.get_objective_value();
    const Solution::Status status = solution.get_status();
    switch (status) {
        case Solution::Status::OPTIMAL:
        case Solution::Status::INFEASIBLE:
        case Solution::Status::ITERATION_LIMIT:
        case Solution::Status::TIME_LIMIT: break;
        default: fail("status the search never produces");
    }
    if (solution.iterations < 0 || solution.iterations > std::max(node_limit, 0)) {
        fail("iterations outside 0..node limit");
    }
    if (status == Solution::Status::ITERATION_LIMIT &&
        solution.iterations != std::max(node_limit, 0)) {
        fail("ITERATION_LIMIT before the node limit");
    }
    if (status == Solution::Status::OPTIMAL && !std::isfinite(objective)) {
        fail("OPTIMAL with an objective that is not finite");
    }
    if (status == Solution::Status::INFEASIBLE && !std::isinf(objective)) {
        fail("INFEASIBLE with a finite objective");
    }
    if (objective == no_incumbent) {
        for (double value : values) {
            if (value != 0.0) fail("values not all 0.0 without an incumbent");
        }
    }

    if (!std::isfinite(objective) || status == Solution::Status::INFEASIBLE) return;
    if (has_nan(problem)) return;

    // An incumbent of a model without NaN data: it must satisfy that model.
    Sum objective_sum;
    for (std::int32_t i = 0; i < n; ++i) {
        const Variable& variable = problem.variables()[i];
        double lower = variable.lower;
        double upper = variable.upper;
        if (variable.type == VariableType::BINARY) {
            lower = std::max(lower, 0.0);
            upper = std::min(upper, 1.0);
        }
        const double x = values[i];
        if (!(x >= lower - 1e-6 && x <= upper + 1e-6)) {
            fail("x" + std::to_string(i) + " = " + std::to_string(x) + " outside its bounds");
        }
        if ((variable.type == VariableType::INTEGER || variable.type == VariableType::BINARY) &&
            !(std::fabs(x - std::round(x)) <= 1e-6)) {
            fail("x" + std::to_string(i) + " = " + std::to_string(x) + " not integral");
        }
        objective_sum.add(variable.objective_coeff, x);
    }
    if (!(std::fabs(objective - objective_sum.value) <= objective_sum.rounding())) {
        fail("objective is not the sum of coefficient times value");
    }

    for (std::int32_t j = 0; j < problem.num_constraints(); ++j) {
        const Constraint& constraint = problem.constraints()[j];
        Sum lhs;
        for (const auto& [var, coeff] : constraint.coefficients) {
            if (var >= 0 && var < n) lhs.add(coeff, values[var]);
        }
        const long double slack = 1e-6L + lhs.rounding();
        const long double rhs = constraint.rhs;
        bool holds = true;
        switch (constraint.type) {
            case ConstraintType::LESS_EQUAL: holds = lhs.value <= rhs + slack; break;
            case ConstraintType::GREATER_EQUAL: holds = lhs.value >= rhs - slack; break;
            case ConstraintType::EQUAL: holds = std::fabs(lhs.value - rhs) <= slack; break;
            default: break;  // a type outside the named ones constrains nothing
        }
        if (!holds) {
            char text[160];
            std::snprintf(text, sizeof text, "constraint %d violated: lhs %.17Lg rhs %.17Lg", j,
                          lhs.value, rhs);
            fail(text);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static NullBuffer null_buffer;
    std::cout.rdbuf(&null_buffer);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const fuzz_model::Settings settings = fuzz_model::consume_settings(in);
    Problem problem("fuzz", settings.objective_type);
    fuzz_model::build(in, problem);

    BranchBoundSolver solver;
    solver.set_iteration_limit(settings.node_limit);
    solver.set_time_limit(settings.time_limit);
    solver.set_verbose(settings.verbose);
    solver.lp_solver().verbose = settings.lp_verbose;
    const Problem before = problem;
    const Solution solution = solver.solve(problem);

    for (std::int32_t i = 0; i < problem.num_variables(); ++i) {
        const Variable& now = problem.variables()[i];
        const Variable& was = before.variables()[i];
        if (std::memcmp(&now.lower, &was.lower, sizeof(double)) != 0 ||
            std::memcmp(&now.upper, &was.upper, sizeof(double)) != 0) {
            fail("the solve changed the caller's bounds");
        }
    }
    if (std::getenv("FUZZ_PRINT_MODEL") != nullptr) {
        std::fprintf(stderr, "%sstatus %d, objective %.17g, %d nodes\n",
                     fuzz_model::call_log.c_str(), static_cast<int>(solution.get_status()),
                     solution.get_objective_value(), solution.iterations);
    }
    check(problem, settings.node_limit, solution);
    return 0;
}
