// Everything the library writes: trace lines, report lines and value lists,
// all on standard output.
#pragma once

#include <iomanip>
#include <iostream>
#include <vector>

namespace Brevantis::detail {

// A trace that is on or off for a whole solve. Each line ends with a newline
// and a flush, so that a trace read while the solve runs, or after the
// process died, is complete up to its last event. Numbers take the stream's
// current format.
class Trace {
public:
    explicit Trace(bool on) : on_(on) {}

    bool on() const { return on_; }

    template <typename... Parts>
    void line(const Parts&... parts) const {
        if (on_) (std::cout << ... << parts) << std::endl;
    }

private:
    bool on_;
};

// A line of one of the two reports: a plain newline, no flush, as any other
// program output. Numbers take the stream's current format.
template <typename... Parts>
void report_line(const Parts&... parts) {
    (std::cout << ... << parts) << '\n';
}

// Values written "v0, v1, ..." in the stream's current format or, when
// `fixed_digits` is not negative, in fixed notation with that many decimals
// and the stream's format put back afterwards.
struct ValueList {
    const std::vector<double>& values;
    int fixed_digits = -1;
};

inline std::ostream& operator<<(std::ostream& out, const ValueList& list) {
    if (list.values.empty()) return out;
    const std::ios_base::fmtflags flags = out.flags();
    const std::streamsize precision = out.precision();
    if (list.fixed_digits >= 0) out << std::fixed << std::setprecision(list.fixed_digits);
    for (std::size_t i = 0; i < list.values.size(); ++i) {
        if (i > 0) out << ", ";
        out << list.values[i];
    }
    out.flags(flags);
    out.precision(precision);
    return out;
}

}  // namespace Brevantis::detail
