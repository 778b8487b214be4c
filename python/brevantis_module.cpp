// The Python face of the library: conversions and registrations, and one
// adapter that keeps a traced solve's output in order with Python's.

// pybind11 calls this private function, which Python 3.13 no longer exports.
// A weak reference lets the dynamic loader accept the module under 3.13, so
// that the initialiser runs and refuses the interpreter with its own
// ImportError; under 3.12 the symbol resolves as usual. The pragma comes
// before the headers: once a use has been compiled, GCC no longer applies it.
#pragma weak _PyThreadState_UncheckedGet

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "brevantis/problem.h"
#include "brevantis/solution.h"
#include "brevantis/solvers.h"

namespace py = pybind11;
using namespace Brevantis;

namespace {

std::string solution_repr(const Solution& solution) {
    const double objective = solution.get_objective_value();
    const int length = std::snprintf(nullptr, 0, "%f", objective);
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, "%f", objective);
    return "<brevantis.Solution objective=" + text + ">";
}

// Python keeps its own buffer for sys.stdout, while the trace goes to file
// descriptor 1 through C stdio; on a pipe or a file both are fully buffered.
// Writing out Python's buffer before a traced solve and the library's after
// it keeps a log in the order the program wrote it. A silent solve writes
// nothing, so it skips both.
void flush_python_stdout() {
    py::handle out = PySys_GetObject("stdout");  // borrowed; null when absent
    if (!out || out.is_none()) return;
    try {
        out.attr("flush")();
    } catch (py::error_already_set& error) {
        // A stdout that cannot flush (closed, full, without a flush) costs
        // only the order of the lines; the program meets the same error at
        // its next print, where it can handle it. An interrupt is not about
        // stdout: it stops the solve before it starts.
        if (!error.matches(PyExc_Exception)) throw;
    }
}

Solution solve_in_output_order(BranchBoundSolver& solver, const Problem& problem) {
    if (!solver.verbose()) return solver.solve(problem);
    flush_python_stdout();
    Solution solution = solver.solve(problem);
    std::cout.flush();  // the closing report ends without a flush
    return solution;
}

}  // namespace

PYBIND11_MODULE(brevantis, m) {
    m.doc() = "Python bindings for the Brevantis C++ library";

    py::enum_<VariableType>(m, "VariableType")
        .value("CONTINUOUS", VariableType::CONTINUOUS)
        .value("INTEGER", VariableType::INTEGER)
        .value("BINARY", VariableType::BINARY)
        .export_values();

    py::enum_<ObjectiveType>(m, "ObjectiveType")
        .value("MAXIMIZE", ObjectiveType::MAXIMIZE)
        .value("MINIMIZE", ObjectiveType::MINIMIZE)
        .export_values();

    py::enum_<ConstraintType>(m, "ConstraintType")
        .value("LESS_EQUAL", ConstraintType::LESS_EQUAL)
        .value("GREATER_EQUAL", ConstraintType::GREATER_EQUAL)
        .value("EQUAL", ConstraintType::EQUAL)
        .export_values();

    // Only two codes carry names; the others reach Python unnamed ("???").
    py::enum_<Solution::Status>(m, "SolutionStatus")
        .value("OPTIMAL", Solution::Status::OPTIMAL)
        .value("INFEASIBLE", Solution::Status::INFEASIBLE)
        .export_values();

    py::class_<Solution>(m, "Solution")
        .def("get_status", &Solution::get_status)
        .def("get_objective_value", &Solution::get_objective_value)
        .def("get_values", &Solution::get_values,
             "Returns the solution values as a list of floats.")
        .def("__repr__", &solution_repr);

    py::class_<Problem>(m, "Problem")
        .def(py::init<std::string, ObjectiveType>(), py::arg("name"), py::arg("objective_type"))
        .def("add_variable", &Problem::add_variable, py::arg("name"),
             py::arg("type") = VariableType::CONTINUOUS)
        .def("set_objective_coefficient", &Problem::set_objective_coefficient, py::arg("var_index"),
             py::arg("coeff"))
        .def("add_constraint", &Problem::add_constraint, py::arg("name"), py::arg("type"),
             py::arg("rhs"))
        .def("add_constraint_coefficient", &Problem::add_constraint_coefficient,
             py::arg("constraint_index"), py::arg("var_index"), py::arg("coeff"))
        .def("set_variable_bounds", &Problem::set_variable_bounds, py::arg("var_index"),
             py::arg("lower"), py::arg("upper"));

    py::class_<BranchBoundSolver>(m, "Solver")
        .def(py::init<>())
        .def("set_verbose", &BranchBoundSolver::set_verbose, py::arg("verbose"))
        .def("solve", &solve_in_output_order, py::arg("problem"),
             "Solves the given optimization problem.");
}
