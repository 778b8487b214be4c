// Captures what the library writes to std::cout while the object lives.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace brevantis_test {

// Swaps std::cout's buffer for a string buffer. The stream's format flags and
// precision belong to std::cout itself, so a test can still inspect them; they
// are put back on destruction so that one failing test cannot change the
// format of the next.
class CaptureStdout {
public:
    CaptureStdout()
        : previous_(std::cout.rdbuf(buffer_.rdbuf())),
          flags_(std::cout.flags()),
          precision_(std::cout.precision()) {}
    ~CaptureStdout() {
        std::cout.rdbuf(previous_);
        std::cout.flags(flags_);
        std::cout.precision(precision_);
    }
    CaptureStdout(const CaptureStdout&) = delete;
    CaptureStdout& operator=(const CaptureStdout&) = delete;

    std::string text() const { return buffer_.str(); }

private:
    std::ostringstream buffer_;
    std::streambuf* previous_;
    std::ios_base::fmtflags flags_;
    std::streamsize precision_;
};

// Runs `action` and returns everything it wrote to std::cout.
template <class Action>
std::string captured(Action&& action) {
    CaptureStdout capture;
    action();
    return capture.text();
}

// The solve time depends on the machine; replace it by a fixed marker. Plain
// string search: the fuzz targets compare traces of megabytes.
inline std::string without_solve_time(std::string text) {
    const std::string label = "Solve Time: ";
    const std::string unit = " seconds";
    for (std::size_t at = text.find(label); at != std::string::npos;
         at = text.find(label, at + 1)) {
        const std::size_t end = text.find('\n', at);
        const std::size_t from = at + label.size();
        if (end == std::string::npos || end < from + unit.size() ||
            text.compare(end - unit.size(), unit.size(), unit) != 0) {
            continue;
        }
        text.replace(from, end - unit.size() - from, "T");
    }
    return text;
}

}  // namespace brevantis_test
