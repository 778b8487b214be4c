// The decoder the fuzz targets share: bytes become solver settings and a
// model-building sequence, each call logged, so that a failing input can be
// read back as the calls that built its model.
//
// Any index and any double reach the library: NaN, infinities, huge and
// subnormal values, inverted bounds, keys beyond the variable list and
// enumeration values outside the named ones. tests/fuzz/make_seeds.py
// encodes readable models in the same format.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cfloat>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "brevantis/problem.h"

namespace fuzz_model {

using namespace Brevantis;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kMaxCalls = 256;
constexpr std::int32_t kMaxNodes = 200;

// The calls that built the current input's model, one per line.
inline std::string call_log;

inline void log_call(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void log_call(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    call_log += line;
    call_log += '\n';
}

// Prints the model's calls and what went wrong, and aborts so that libFuzzer
// keeps the input.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "model:\n%s\ncheck failed: %s\n", call_log.c_str(), what.c_str());
    std::abort();
}

inline double consume_double(FuzzedDataProvider& in) {
    const double sign = in.ConsumeBool() ? -1.0 : 1.0;
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
        case 0: return kInf * sign;
        case 1: return kNaN;
        case 2: return 1e300 * sign;
        case 3: return DBL_MAX * sign;
        case 4: return std::numeric_limits<double>::denorm_min() * sign;
        case 5: return 1e-9 * sign;
        case 6: return 1e-6 * sign;
        case 7: return 100.0 * sign;
        case 8: return sign * in.ConsumeIntegralInRange<int>(0, 8) / 4.0;  // halves and quarters
        case 9: {
            // Any bit pattern.
            const std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
            double value;
            static_assert(sizeof value == sizeof bits);
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        case 10: return sign * in.ConsumeIntegralInRange<int>(0, 1000000) * 1e3;
        default: return sign * in.ConsumeIntegralInRange<int>(0, 10);
    }
}

// Mostly a valid index, sometimes one just outside the list or far away.
inline std::int32_t consume_index(FuzzedDataProvider& in, std::int32_t count) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0: return -1;
        case 1: return count;
        case 2: return count + 1;
        case 3: return std::numeric_limits<std::int32_t>::max();
        case 4: return std::numeric_limits<std::int32_t>::min();
        default: return count > 0 ? in.ConsumeIntegralInRange<std::int32_t>(0, count - 1) : 0;
    }
}

// The settings an input starts with.
struct Settings {
    ObjectiveType objective_type;  // 2 is a direction outside the named ones
    std::int32_t node_limit;
    double time_limit;  // only 1e-4 depends on the clock
    bool verbose;
    bool lp_verbose;
};

// Reads the settings that start an input, and starts its call log with them.
inline Settings consume_settings(FuzzedDataProvider& in) {
    call_log.clear();
    Settings settings;
    settings.objective_type = static_cast<ObjectiveType>(in.ConsumeIntegralInRange<int>(0, 2));
    settings.node_limit = in.ConsumeIntegralInRange<std::int32_t>(-1, kMaxNodes);
    static const double time_limits[] = {3600.0, 0.0, -1.0, kNaN, kInf, -kInf, 1e-4};
    settings.time_limit = time_limits[in.ConsumeIntegralInRange<int>(0, 6)];
    settings.verbose = in.ConsumeBool();
    settings.lp_verbose = in.ConsumeBool();
    log_call("Problem(objective_type=%d); node limit %" PRId32 ", time limit %g, verbose %d/%d",
             static_cast<int>(settings.objective_type), settings.node_limit, settings.time_limit,
             settings.verbose, settings.lp_verbose);
    return settings;
}

// Builds the model from the rest of the input, checking that each call
// refuses exactly the indices outside its list.
inline void build(FuzzedDataProvider& in, Problem& problem) {
    for (int call = 0; call < kMaxCalls && in.remaining_bytes() > 0; ++call) {
        const std::int32_t n = problem.num_variables();
        const std::int32_t m = problem.num_constraints();
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
            case 0:
            case 5: {  // 3 is a type outside the named ones
                const auto type = static_cast<VariableType>(in.ConsumeIntegralInRange<int>(0, 3));
                log_call("add_variable(type=%d) -> %d", static_cast<int>(type), n);
                problem.add_variable("x", type);
                break;
            }
            case 1: {
                const std::int32_t var = consume_index(in, n);
                const double coeff = consume_double(in);
                log_call("set_objective_coefficient(%" PRId32 ", %.17g)", var, coeff);
                problem.set_objective_coefficient(var, coeff);
                break;
            }
            case 2: {
                const auto type = static_cast<ConstraintType>(in.ConsumeIntegralInRange<int>(0, 3));
                const double rhs = consume_double(in);
                log_call("add_constraint(type=%d, rhs=%.17g) -> %d", static_cast<int>(type), rhs,
                         m);
                problem.add_constraint("c", type, rhs);
                break;
            }
            case 3: {
                const std::int32_t row = consume_index(in, m);
                const std::int32_t var = consume_index(in, n);
                const double coeff = consume_double(in);
                log_call("add_constraint_coefficient(%" PRId32 ", %" PRId32 ", %.17g)", row, var,
                         coeff);
                try {
                    problem.add_constraint_coefficient(row, var, coeff);
                    if (row < 0 || row >= m) fail("bad constraint index accepted");
                } catch (const std::out_of_range&) {
                    if (row >= 0 && row < m) fail("good constraint index refused");
                }
                break;
            }
            case 4: {
                const std::int32_t var = consume_index(in, n);
                const double lower = consume_double(in);
                const double upper = consume_double(in);
                log_call("set_variable_bounds(%" PRId32 ", %.17g, %.17g)", var, lower, upper);
                try {
                    problem.set_variable_bounds(var, lower, upper);
                    if (var < 0 || var >= n) fail("bad variable index accepted");
                } catch (const std::out_of_range&) {
                    if (var >= 0 && var < n) fail("good variable index refused");
                }
                break;
            }
        }
    }
}

}  // namespace fuzz_model
