// libFuzzer target: the library held to the plain search of tests/reference
// on the model and settings an input decodes to (fuzz_model.h), with the
// search's and the relaxation's traces on. The two must return the same
// status, objective, values (bit for bit, any NaN equal to any NaN) and node
// count, and write the same text but for the solve time and the sign of a
// NaN. The library's search with the traces the input chose must return the
// same again, and the relaxation of the model alone (LpSolver) is held to
// the reference's likewise. A difference prints the model's calls, both
// results and the first lines that differ, and aborts, so libFuzzer keeps
// the input; with FUZZ_PRINT_MODEL set, every input run prints its calls
// and result.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "brevantis/problem.h"
#include "brevantis/solution.h"
#include "brevantis/solvers.h"
#include "capture_stdout.h"
#include "fuzz_model.h"
#include "reference_search.h"

using namespace Brevantis;

namespace {

// Runs `action` from std::cout's default format and returns what it wrote:
// the relaxation's vector lines change the format while they write, so both
// sides must start from the same one.
template <class Action>
std::string output_of(Action&& action) {
    std::cout.flags(std::ios_base::dec | std::ios_base::skipws);
    std::cout.precision(6);
    std::cout.width(0);
    std::cout.fill(' ');
    return brevantis_test::captured(action);
}

// The text as compared: the solve time depends on the clock, and a NaN's
// sign on the operand order the compiler picks for an addition of two NaNs
// (x86 keeps the first one's), so "-nan" reads as "nan".
std::string comparable(std::string text) {
    text = brevantis_test::without_solve_time(std::move(text));
    for (std::size_t at = text.find("-nan"); at != std::string::npos; at = text.find("-nan", at)) {
        text.erase(at, 1);
    }
    return text;
}

// Bit for bit, except that any NaN equals any NaN.
bool same(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

bool same(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) { return same(x, y); });
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The first lines where the two texts part, with the lines before them.
std::string first_difference(const std::string& library, const std::string& reference) {
    const std::vector<std::string> a = lines_of(library);
    const std::vector<std::string> b = lines_of(reference);
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    std::string hunk = "--- library\n+++ reference\n@@ line " + std::to_string(at + 1) + " @@\n";
    for (std::size_t i = at >= 5 ? at - 5 : 0; i < at; ++i) hunk += "  " + a[i] + "\n";
    for (std::size_t i = at; i < std::min(a.size(), at + 8); ++i) hunk += "- " + a[i] + "\n";
    for (std::size_t i = at; i < std::min(b.size(), at + 8); ++i) hunk += "+ " + b[i] + "\n";
    if (at == a.size() && at == b.size())
        hunk += "(the lines agree; the last line's end differs)\n";
    return hunk;
}

std::string describe(const std::vector<double>& values) {
    std::string text;
    for (const double value : values) {
        char number[32];
        std::snprintf(number, sizeof number, "%s%.17g", text.empty() ? "" : ", ", value);
        text += number;
    }
    return "[" + text + "]";
}

std::string describe(const Solution& solution) {
    char head[96];
    std::snprintf(head, sizeof head, "status %d, objective %.17g, %d nodes, values ",
                  static_cast<int>(solution.get_status()), solution.get_objective_value(),
                  solution.iterations);
    return head + describe(solution.get_values());
}

std::string describe(const LpResult& lp) {
    char head[96];
    std::snprintf(head, sizeof head, "infeasible %d, objective %.17g, values ", lp.infeasible,
                  lp.objective);
    return head + describe(lp.values);
}

Solution library_solve(const Problem& problem, const brevantis_reference::Settings& settings) {
    BranchBoundSolver solver;
    solver.set_iteration_limit(settings.node_limit);
    solver.set_time_limit(settings.time_limit);
    solver.set_verbose(settings.verbose);
    solver.lp_solver().verbose = settings.lp_verbose;
    return solver.solve(problem);
}

void require_same_result(const char* what, const Solution& library, const Solution& reference) {
    if (library.get_status() != reference.get_status() ||
        !same(library.get_objective_value(), reference.get_objective_value()) ||
        !same(library.get_values(), reference.get_values()) ||
        library.iterations != reference.iterations) {
        fuzz_model::fail(std::string(what) + " results differ\nlibrary:   " + describe(library) +
                         "\nreference: " + describe(reference));
    }
}

// The search with both traces on; then the library's with the traces the
// input chose, since writing a trace must never change a result.
void compare_search(const Problem& problem, brevantis_reference::Settings settings,
                    const fuzz_model::Settings& decoded) {
    settings.verbose = true;
    settings.lp_verbose = true;
    Solution library(0);
    Solution reference(0);
    const std::string library_text =
        comparable(output_of([&] { library = library_solve(problem, settings); }));
    const std::string reference_text =
        comparable(output_of([&] { reference = brevantis_reference::solve(problem, settings); }));

    if (std::getenv("FUZZ_PRINT_MODEL") != nullptr) {
        std::fprintf(stderr, "%s%s\n", fuzz_model::call_log.c_str(), describe(library).c_str());
    }
    require_same_result("search", library, reference);
    if (library_text != reference_text) {
        fuzz_model::fail("search outputs differ\nlibrary:   " + describe(library) +
                         "\nreference: " + describe(reference) + "\n" +
                         first_difference(library_text, reference_text));
    }

    settings.verbose = decoded.verbose;
    settings.lp_verbose = decoded.lp_verbose;
    Solution as_chosen(0);
    output_of([&] { as_chosen = library_solve(problem, settings); });
    require_same_result("search with the input's traces", as_chosen, reference);
}

void compare_relaxation(const Problem& problem) {
    LpSolver solver;
    solver.verbose = true;
    LpResult library;
    LpResult reference;
    const std::string library_text =
        comparable(output_of([&] { library = solver.solve(problem); }));
    const std::string reference_text =
        comparable(output_of([&] { reference = brevantis_reference::relax(problem, true); }));

    const std::string results =
        "\nlibrary:   " + describe(library) + "\nreference: " + describe(reference);
    if (library.infeasible != reference.infeasible || library.completed != reference.completed ||
        library.unbounded != reference.unbounded || library.status_code != reference.status_code ||
        !same(library.objective, reference.objective) || !same(library.values, reference.values)) {
        fuzz_model::fail("relaxation results differ" + results);
    }
    if (library_text != reference_text) {
        fuzz_model::fail("relaxation outputs differ" + results + "\n" +
                         first_difference(library_text, reference_text));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const fuzz_model::Settings decoded = fuzz_model::consume_settings(in);
    Problem problem("fuzz", decoded.objective_type);
    fuzz_model::build(in, problem);

    brevantis_reference::Settings settings;
    settings.node_limit = decoded.node_limit;
    // A positive finite limit leaves the outcome to the clock; the default
    // (an hour) never runs out here. Zero, negative, infinite and NaN
    // limits decide the same way on every run.
    if (!(std::isfinite(decoded.time_limit) && decoded.time_limit > 0)) {
        settings.time_limit = decoded.time_limit;
    }
    compare_search(problem, settings, decoded);
    compare_relaxation(problem);
    return 0;
}
