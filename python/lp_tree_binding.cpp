// The branch-and-bound's Python face, registered into brevantis_tools._lp:
// conversions and registrations only, and the one thing a binding must add,
// Ctrl-C. The search runs without the GIL; between nodes a poll takes the
// GIL at most every kSignalSeconds to run Python's signal handlers, and a
// KeyboardInterrupt stops the search, which answers with its best point and
// bound (status "interrupted") instead of raising.
//
// As in the module's other files: pybind11 calls this private function,
// which Python 3.13 no longer exports; a weak reference lets 3.13 load the
// file so that the initialiser refuses the interpreter with its own error.
#pragma weak _PyThreadState_UncheckedGet

// The module's own pybind11 record (see lp_module.cpp): every file of the
// module must name the same one, or they would keep two.
#define PYBIND11_STDLIB "_brevantis_lp"

#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "brevantis_lp/tree.h"

namespace py = pybind11;
using namespace Brevantis::Lp;

namespace {

// How often the search looks for a signal: often enough that Ctrl-C feels
// immediate, rarely enough that taking the GIL costs nothing measurable.
constexpr double kSignalSeconds = 0.02;

struct PyTree {
    std::unique_ptr<Tree> tree;
    // Set when a KeyboardInterrupt reached a callback: the signal arrived
    // while Python ran there, and the search stops at the next node.
    std::shared_ptr<std::atomic<bool>> interrupted;
    // Raised by stop() from any thread; a solve clears it when it ends.
    std::atomic<bool> stop{false};
};

// Runs a Python callback with the GIL; a KeyboardInterrupt it raises stops
// the search instead of unwinding it.
template <class F>
void call_back(std::atomic<bool>& interrupted, F&& f) {
    py::gil_scoped_acquire gil;
    try {
        f();
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_KeyboardInterrupt)) throw;
        interrupted = true;
    }
}

std::unique_ptr<PyTree> make_tree(int num_cols, int num_rows, std::vector<double> cost, std::vector<double> col_lower,
                 std::vector<double> col_upper, std::vector<double> row_lower, std::vector<double> row_upper,
                 const std::vector<int>& rows, const std::vector<int>& cols, const std::vector<double>& values,
                 const std::vector<bool>& integer, double objective_offset, double relative_gap,
                 double absolute_gap, std::function<void(const std::string&)> log, double log_seconds,
                 std::function<void(const std::vector<double>&, double, double)> on_improvement,
                 bool heuristics) {
    MilpModel model;
    model.lp = Model::from_triplets(num_cols, num_rows, rows, cols, values);
    model.lp.cost = std::move(cost);
    model.lp.col_lower = std::move(col_lower);
    model.lp.col_upper = std::move(col_upper);
    model.lp.row_lower = std::move(row_lower);
    model.lp.row_upper = std::move(row_upper);
    model.lp.objective_offset = objective_offset;
    model.integer.assign(integer.begin(), integer.end());
    if (!(relative_gap >= 0.0) || !(absolute_gap >= 0.0))
        throw py::value_error("the gap tolerances must be 0 or more");
    TreeOptions options;
    options.relative_gap = relative_gap;
    options.absolute_gap = absolute_gap;
    options.log_seconds = log_seconds;
    options.heuristics = heuristics;
    // The callbacks run on the search's thread without the GIL: each takes it.
    auto interrupted = std::make_shared<std::atomic<bool>>(false);
    if (log)
        options.log = [log = std::move(log), interrupted](const std::string& line) {
            call_back(*interrupted, [&] { log(line); });
        };
    if (on_improvement)
        options.on_improvement = [f = std::move(on_improvement), interrupted](const std::vector<double>& x,
                                                                              double objective, double bound) {
            call_back(*interrupted, [&] { f(x, objective, bound); });
        };
    auto tree = std::make_unique<PyTree>();
    tree->tree = std::make_unique<Tree>(std::move(model), std::move(options));
    tree->interrupted = std::move(interrupted);
    return tree;
}

py::dict solve(PyTree& self, long long node_limit, double time_limit, std::size_t memory_limit) {
    if (!(time_limit >= 0.0)) throw py::value_error("time_limit must be 0 or more seconds");
    TreeLimits limits;
    limits.nodes = node_limit;
    limits.seconds = time_limit;
    limits.memory = memory_limit;
    limits.stop = &self.stop;
    std::atomic<bool>& interrupted = *self.interrupted;
    interrupted = false;
    auto last = std::chrono::steady_clock::now();
    limits.poll = [&] {
        if (interrupted) return true;
        const auto now = std::chrono::steady_clock::now();
        if (std::chrono::duration<double>(now - last).count() < kSignalSeconds) return false;
        last = now;
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) {
            if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) {
                PyErr_Clear();
                interrupted = true;
            } else {
                throw py::error_already_set();
            }
        }
        return interrupted.load();
    };
    TreeResult r;
    {
        py::gil_scoped_release release;
        r = self.tree->solve(limits);
    }
    self.stop = false;
    py::dict out;
    out["status"] = to_string(r.status);
    out["x"] = r.point.empty() ? py::object(py::none()) : py::cast(r.point);
    out["objective"] = r.objective;
    out["bound"] = r.bound;
    out["gap"] = r.gap;
    out["nodes"] = r.nodes;
    out["lp_iterations"] = r.lp_iterations;
    out["source"] = to_string(r.source);
    out["note"] = r.note;
    return out;
}

}  // namespace

void bind_tree(py::module_& m) {
    py::class_<PyTree>(m, "Tree")
        .def(py::init(&make_tree), py::arg("num_cols"), py::arg("num_rows"), py::arg("cost"), py::arg("col_lower"),
             py::arg("col_upper"), py::arg("row_lower"), py::arg("row_upper"), py::arg("rows"), py::arg("cols"),
             py::arg("values"), py::arg("integer"), py::arg("objective_offset") = 0.0,
             py::arg("relative_gap") = kRelativeGap, py::arg("absolute_gap") = kAbsoluteGap,
             py::arg("log") = nullptr, py::arg("log_seconds") = 1.0, py::arg("on_improvement") = nullptr,
             py::arg("heuristics") = true)
        .def("add_incumbent",
             [](PyTree& self, const std::vector<double>& values) { return self.tree->add_incumbent(values); },
             py::arg("values"))
        .def("solve", &solve, py::arg("node_limit") = -1, py::arg("time_limit") = kInfinity,
             py::arg("memory_limit") = 0)
        .def("stop", [](PyTree& self) { self.stop = true; });
}
