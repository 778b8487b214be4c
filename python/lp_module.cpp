// The Python face of the exact LP (brevantis_tools._lp): conversions and
// registrations only. Statuses cross as the library's own words, basis
// statuses as small integers, so that the stubs need no enumeration.

// As in the search's binding: pybind11 calls this private function, which
// Python 3.13 no longer exports; a weak reference lets 3.13 load the file so
// that the initialiser refuses the interpreter with its own ImportError.
#pragma weak _PyThreadState_UncheckedGet

// pybind11 shares one record of registered types and exception translators
// among the modules of a process whose builds look alike. The release links
// each module with a C++ runtime of its own, so the search's module and this
// one must not share it: a translator of one does not recognise the other's
// exceptions (they reached Python as "unknown exception"). A name of our
// own in the build's identity keeps this module's record apart.
#define PYBIND11_STDLIB "_brevantis_lp"

#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <utility>
#include <vector>

#include "brevantis_lp/solver.h"

namespace py = pybind11;
using namespace Brevantis::Lp;

void bind_tree(py::module_& m);  // the branch-and-bound, in lp_tree_binding.cpp

namespace {

Solver make_solver(int num_cols, int num_rows, std::vector<double> cost, std::vector<double> col_lower,
                   std::vector<double> col_upper, std::vector<double> row_lower,
                   std::vector<double> row_upper, const std::vector<int>& rows,
                   const std::vector<int>& cols, const std::vector<double>& values,
                   double objective_offset, std::function<void(const std::string&)> log) {
    Model model = Model::from_triplets(num_cols, num_rows, rows, cols, values);
    model.cost = std::move(cost);
    model.col_lower = std::move(col_lower);
    model.col_upper = std::move(col_upper);
    model.row_lower = std::move(row_lower);
    model.row_upper = std::move(row_upper);
    model.objective_offset = objective_offset;
    Options options;
    options.log = std::move(log);
    return Solver(model, options);
}

std::string solve(Solver& solver, long long iteration_limit, double time_limit) {
    Limits limits;
    limits.iterations = iteration_limit;
    limits.seconds = time_limit;
    return to_string(solver.solve(limits));
}

std::pair<std::vector<int>, std::vector<int>> basis(const Solver& solver) {
    const Basis b = solver.basis();
    std::pair<std::vector<int>, std::vector<int>> out;
    for (BasisStatus s : b.cols) out.first.push_back(static_cast<int>(s));
    for (BasisStatus s : b.rows) out.second.push_back(static_cast<int>(s));
    return out;
}

void set_basis(Solver& solver, const std::vector<int>& cols, const std::vector<int>& rows) {
    Basis b;
    for (const auto* from : {&cols, &rows}) {
        for (int s : *from)
            if (s < 0 || s > 3) throw py::value_error("a basis status is 0, 1, 2 or 3, not " + std::to_string(s));
    }
    for (int s : cols) b.cols.push_back(static_cast<BasisStatus>(s));
    for (int s : rows) b.rows.push_back(static_cast<BasisStatus>(s));
    solver.set_basis(b);
}

}  // namespace

PYBIND11_MODULE(_lp, m) {
    m.doc() = "The exact LP solver of brevantis (a bounded dual simplex)";
    m.attr("BASIC") = 0;
    m.attr("AT_LOWER") = 1;
    m.attr("AT_UPPER") = 2;
    m.attr("FREE") = 3;

    py::class_<Solver>(m, "Solver")
        .def(py::init(&make_solver), py::arg("num_cols"), py::arg("num_rows"), py::arg("cost"),
             py::arg("col_lower"), py::arg("col_upper"), py::arg("row_lower"), py::arg("row_upper"),
             py::arg("rows"), py::arg("cols"), py::arg("values"), py::arg("objective_offset") = 0.0,
             py::arg("log") = nullptr)
        .def("solve", &solve, py::arg("iteration_limit") = -1, py::arg("time_limit") = kInfinity)
        .def("set_col_bounds", &Solver::set_col_bounds, py::arg("col"), py::arg("lower"), py::arg("upper"))
        .def("set_row_bounds", &Solver::set_row_bounds, py::arg("row"), py::arg("lower"), py::arg("upper"))
        .def("basis", &basis)
        .def("set_basis", &set_basis, py::arg("cols"), py::arg("rows"))
        .def_property_readonly("status", [](const Solver& s) { return std::string(to_string(s.status())); })
        .def_property_readonly("objective", &Solver::objective)
        .def_property_readonly("col_values", &Solver::col_values)
        .def_property_readonly("row_activities", &Solver::row_activities)
        .def_property_readonly("row_duals", &Solver::row_duals)
        .def_property_readonly("reduced_costs", &Solver::reduced_costs)
        .def_property_readonly("farkas", &Solver::farkas)
        .def_property_readonly("ray", &Solver::ray)
        .def_property_readonly("safe_bound", &Solver::safe_bound)
        .def_property_readonly("iterations", &Solver::iterations);
    bind_tree(m);
}
