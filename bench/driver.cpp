// Benchmark driver: loads instances written by bench/instances.py, builds
// them with the library's Problem and solves them with a node limit, which
// only C++ can set. Prints one JSON object per line for bench/run.py.
//
//   bench_driver time NODES ROUNDS FILE...   solve times, the files taken in turn
//   bench_driver memory NODES FILE           resident memory of one build and solve
//   bench_driver fingerprint NODES FILE...   results and full traces, hashed
//   bench_driver anatomy REPEATS FILE...     build, compile and solve, timed apart
//
// The probe build of this file (BREVANTIS_BENCH_PROBE, linked against a copy
// of the library whose relaxation is compiled with -finstrument-functions)
// also reports the time spent inside repair_constraints, read from the
// compiler's function entry and exit hooks.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "brevantis/problem.h"
#include "brevantis/solvers.h"
#include "flat_problem.h"

using namespace Brevantis;
using Clock = std::chrono::steady_clock;

#ifdef BREVANTIS_BENCH_PROBE
#include "lp_relaxation.h"

namespace {
// Only the relaxation's translation unit is instrumented, and only its
// per-node functions (the per-row ones are excluded at compile time), so a
// hook runs a few times per node.
Clock::time_point repair_entered;
std::int64_t repair_nanoseconds = 0;
std::int64_t repair_calls = 0;
}  // namespace

extern "C" {
__attribute__((no_instrument_function)) void __cyg_profile_func_enter(void* function, void*) {
    if (function == reinterpret_cast<void*>(&detail::repair_constraints)) {
        repair_entered = Clock::now();
    }
}
__attribute__((no_instrument_function)) void __cyg_profile_func_exit(void* function, void*) {
    if (function == reinterpret_cast<void*>(&detail::repair_constraints)) {
        repair_nanoseconds +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - repair_entered)
                .count();
        ++repair_calls;
    }
}
}
#endif

namespace {

struct Instance {
    std::string file;
    Problem problem{"bench", ObjectiveType::MAXIMIZE};
    std::int64_t nonzeros = 0;
};

// The text form of bench/instances.py: "n m minimize", n lines
// "kind lower upper objective", m lines "sense rhs count (column coefficient)*".
struct InstanceData {
    int n = 0, m = 0, minimize = 0;
    std::vector<int> kind;
    std::vector<double> lower, upper, objective, rhs;
    std::vector<int> sense;
    std::vector<std::vector<std::pair<int, double>>> rows;
};

InstanceData read_instance(const std::string& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot open " + file);
    InstanceData data;
    in >> data.n >> data.m >> data.minimize;
    auto read_double = [&in]() {
        std::string token;
        in >> token;
        return std::strtod(token.c_str(), nullptr);  // reads inf and -inf too
    };
    for (int i = 0; i < data.n; ++i) {
        int kind;
        in >> kind;
        data.kind.push_back(kind);
        data.lower.push_back(read_double());
        data.upper.push_back(read_double());
        data.objective.push_back(read_double());
    }
    for (int j = 0; j < data.m; ++j) {
        int sense, count;
        in >> sense;
        data.sense.push_back(sense);
        data.rhs.push_back(read_double());
        in >> count;
        std::vector<std::pair<int, double>> row;
        for (int e = 0; e < count; ++e) {
            int column;
            in >> column;
            row.emplace_back(column, read_double());
        }
        data.rows.push_back(std::move(row));
    }
    if (!in) throw std::runtime_error("malformed instance " + file);
    return data;
}

// Builds the Problem as a caller would, one call per datum.
void build(const InstanceData& data, Instance& instance) {
    Problem problem("bench", data.minimize ? ObjectiveType::MINIMIZE : ObjectiveType::MAXIMIZE);
    for (int i = 0; i < data.n; ++i) {
        problem.add_variable("x" + std::to_string(i), static_cast<VariableType>(data.kind[i]));
        problem.set_variable_bounds(i, data.lower[i], data.upper[i]);
        problem.set_objective_coefficient(i, data.objective[i]);
    }
    instance.nonzeros = 0;
    for (int j = 0; j < data.m; ++j) {
        problem.add_constraint("c" + std::to_string(j), static_cast<ConstraintType>(data.sense[j]),
                               data.rhs[j]);
        for (const auto& [column, coefficient] : data.rows[j]) {
            problem.add_constraint_coefficient(j, column, coefficient);
        }
        instance.nonzeros += static_cast<std::int64_t>(data.rows[j].size());
    }
    instance.problem = std::move(problem);
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// VmRSS or VmHWM of this process, in bytes.
std::int64_t status_bytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + key.size()) * 1024;
    }
    return -1;
}

// Python's json module reads Infinity and -Infinity; JSON has no word for them.
void print_result(const Solution& solution) {
    const double objective = solution.get_objective_value();
    std::printf("\"status\": %d, \"objective\": ", static_cast<int>(solution.get_status()));
    if (std::isfinite(objective)) {
        std::printf("%.17g", objective);
    } else {
        std::printf("%s", objective > 0 ? "Infinity" : "-Infinity");
    }
    std::printf(", \"nodes\": %d", solution.iterations);
}

int run_time(int nodes, int rounds, const std::vector<std::string>& files) {
    std::vector<Instance> instances(files.size());
    for (std::size_t k = 0; k < files.size(); ++k) {
        instances[k].file = files[k];
        build(read_instance(files[k]), instances[k]);
    }
    std::vector<std::vector<double>> times(files.size());
    std::vector<Solution> last(files.size(), Solution(0));
#ifdef BREVANTIS_BENCH_PROBE
    std::vector<std::int64_t> repair_ns(files.size(), 0), repair_n(files.size(), 0);
#endif
    // Rounds take the instances in turn, so that a slow spell of the shared
    // machine spreads over all of them.
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < instances.size(); ++k) {
            BranchBoundSolver solver;
            solver.set_iteration_limit(nodes);
#ifdef BREVANTIS_BENCH_PROBE
            repair_nanoseconds = 0;
            repair_calls = 0;
#endif
            const Clock::time_point start = Clock::now();
            last[k] = solver.solve(instances[k].problem);
            times[k].push_back(seconds(Clock::now() - start));
#ifdef BREVANTIS_BENCH_PROBE
            repair_ns[k] += repair_nanoseconds;
            repair_n[k] += repair_calls;
#endif
        }
    }
    for (std::size_t k = 0; k < instances.size(); ++k) {
        std::printf("{\"file\": \"%s\", \"nonzeros\": %lld, ", instances[k].file.c_str(),
                    static_cast<long long>(instances[k].nonzeros));
        print_result(last[k]);
        std::printf(", \"seconds\": [");
        for (std::size_t r = 0; r < times[k].size(); ++r) {
            std::printf("%s%.9g", r ? ", " : "", times[k][r]);
        }
        std::printf("]");
#ifdef BREVANTIS_BENCH_PROBE
        std::printf(", \"repair_seconds\": %.9g, \"repair_calls\": %lld",
                    static_cast<double>(repair_ns[k]) / 1e9 / rounds,
                    static_cast<long long>(repair_n[k] / rounds));
#endif
        std::printf("}\n");
    }
    return 0;
}

// Keeps only the largest "at depth D" that the search's trace writes.
class DepthScanner : public std::streambuf {
public:
    int max_depth = 0;

protected:
    int overflow(int c) override {
        if (c == '\n') {
            const std::size_t at = line_.find(" at depth ");
            if (at != std::string::npos) {
                max_depth = std::max(max_depth, std::atoi(line_.c_str() + at + 10));
            }
            line_.clear();
        } else if (c != EOF) {
            line_.push_back(static_cast<char>(c));
        }
        return c;
    }

private:
    std::string line_;
};

// One build and one solve in this fresh process; the input is read before
// the first reading so that only the Problem and the solve count.
int run_memory(int nodes, const std::string& file) {
    const InstanceData data = read_instance(file);
    Instance instance;
    const std::int64_t before = status_bytes("VmRSS");
    build(data, instance);
    const std::int64_t built = status_bytes("VmRSS");
    const std::int64_t peak_before_solve = status_bytes("VmHWM");
    BranchBoundSolver solver;
    solver.set_iteration_limit(nodes);
    const Solution solution = solver.solve(instance.problem);
    const std::int64_t peak = status_bytes("VmHWM");

    // The same solve again with the trace on, read for the deepest node.
    DepthScanner scanner;
    std::streambuf* saved = std::cout.rdbuf(&scanner);
    solver.set_verbose(true);
    solver.solve(instance.problem);
    std::cout.rdbuf(saved);

    std::printf(
        "{\"file\": \"%s\", \"rss_before\": %lld, \"rss_built\": %lld, "
        "\"hwm_before_solve\": %lld, \"hwm_after_solve\": %lld, \"max_depth\": %d, ",
        file.c_str(), static_cast<long long>(before), static_cast<long long>(built),
        static_cast<long long>(peak_before_solve), static_cast<long long>(peak), scanner.max_depth);
    print_result(solution);
    std::printf("}\n");
    return 0;
}

// FNV-1a over the solve's results and everything it writes with both traces
// on, less the solution report's timing line: equal fingerprints mean equal
// behaviour, down to the last printed digit.
int run_fingerprint(int nodes, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        Instance instance;
        build(read_instance(file), instance);
        std::ostringstream captured;
        std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
        BranchBoundSolver solver;
        solver.set_verbose(true);
        solver.lp_solver().verbose = true;
        solver.set_iteration_limit(nodes);
        const Solution solution = solver.solve(instance.problem);
        std::cout.rdbuf(saved);

        std::ostringstream text;
        std::istringstream lines(captured.str());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Solve Time:", 0) != 0) text << line << '\n';
        }
        text.precision(17);
        text << static_cast<int>(solution.get_status()) << ' ' << solution.get_objective_value()
             << ' ' << solution.iterations;
        for (double value : solution.get_values()) text << ' ' << value;
        std::uint64_t hash = 1469598103934665603ull;
        for (const unsigned char c : text.str()) hash = (hash ^ c) * 1099511628211ull;
        std::printf("{\"file\": \"%s\", ", file.c_str());
        print_result(solution);
        std::printf(", \"fingerprint\": \"%016llx\"}\n", static_cast<unsigned long long>(hash));
    }
    return 0;
}

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Where a solve's time goes on small models: building the Problem (a hash
// map per row), compiling it into the flat form the search works on, and
// the whole solve (which compiles once, then searches). Medians, seconds.
int run_anatomy(int repeats, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        const InstanceData data = read_instance(file);
        std::vector<double> build_times, compile_times, solve_times;
        Instance instance;
        for (int r = 0; r < repeats; ++r) {
            Clock::time_point start = Clock::now();
            build(data, instance);
            build_times.push_back(seconds(Clock::now() - start));
            start = Clock::now();
            const detail::FlatProblem flat(instance.problem);
            compile_times.push_back(seconds(Clock::now() - start));
            BranchBoundSolver solver;
            start = Clock::now();
            const Solution solution = solver.solve(instance.problem);
            solve_times.push_back(seconds(Clock::now() - start));
        }
        std::printf("{\"file\": \"%s\", \"build\": %.9g, \"compile\": %.9g, \"solve\": %.9g}\n",
                    file.c_str(), median_of(build_times), median_of(compile_times),
                    median_of(solve_times));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "time" && argc > 4) {
            return run_time(std::atoi(argv[2]), std::atoi(argv[3]),
                            std::vector<std::string>(argv + 4, argv + argc));
        }
        if (mode == "memory" && argc == 4) return run_memory(std::atoi(argv[2]), argv[3]);
        if (mode == "anatomy" && argc > 3) {
            return run_anatomy(std::atoi(argv[2]), std::vector<std::string>(argv + 3, argv + argc));
        }
        if (mode == "fingerprint" && argc > 3) {
            return run_fingerprint(std::atoi(argv[2]),
                                   std::vector<std::string>(argv + 3, argv + argc));
        }
        std::fprintf(stderr,
                     "usage: %s time NODES ROUNDS FILE... | memory NODES FILE | "
                     "fingerprint NODES FILE... | anatomy REPEATS FILE...\n",
                     argv[0]);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_driver: %s\n", error.what());
        return 1;
    }
}
