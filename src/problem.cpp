#include "brevantis/problem.h"

#include <stdexcept>
#include <utility>

#include "output.h"

namespace Brevantis {

Problem::Problem(std::string name, ObjectiveType objective_type)
    : name_(std::move(name)), objective_type_(objective_type) {}

std::int32_t Problem::add_variable(const std::string& name, VariableType type) {
    Variable variable;
    variable.name = name;
    variable.type = type;
    variables_.push_back(std::move(variable));
    return num_variables() - 1;
}

void Problem::set_objective_coefficient(std::int32_t var_index, double coeff) {
    if (var_index >= 0 && var_index < num_variables()) {
        variables_[var_index].objective_coeff = coeff;
    }
}

std::int32_t Problem::add_constraint(const std::string& name, ConstraintType type, double rhs) {
    Constraint constraint;
    constraint.name = name;
    constraint.type = type;
    constraint.rhs = rhs;
    constraints_.push_back(std::move(constraint));
    return num_constraints() - 1;
}

void Problem::add_constraint_coefficient(std::int32_t constraint_index, std::int32_t var_index,
                                         double coeff) {
    if (constraint_index < 0 || constraint_index >= num_constraints()) {
        throw std::out_of_range("Constraint index out of range");
    }
    constraints_[constraint_index].coefficients[var_index] = coeff;
}

void Problem::set_variable_bounds(std::int32_t var_index, double lower, double upper) {
    if (var_index < 0 || var_index >= num_variables()) {
        throw std::out_of_range("Variable index out of range");
    }
    variables_[var_index].lower = lower;
    variables_[var_index].upper = upper;
}

void Problem::print() const {
    int continuous = 0, integer = 0, binary = 0;
    for (const Variable& variable : variables_) {
        switch (variable.type) {
            case VariableType::CONTINUOUS: ++continuous; break;
            case VariableType::INTEGER: ++integer; break;
            case VariableType::BINARY: ++binary; break;
        }
    }
    using detail::report_line;
    report_line("Problem Name: ", name_);
    report_line("Objective Type: ",
                objective_type_ == ObjectiveType::MAXIMIZE ? "Maximize" : "Minimize");
    report_line("Number of Variables: ", variables_.size());
    report_line("Number of Constraints: ", constraints_.size());
    report_line(" - Continuous Variables: ", continuous);
    report_line(" - Integer Variables: ", integer);
    report_line(" - Binary Variables: ", binary);
}

}  // namespace Brevantis
