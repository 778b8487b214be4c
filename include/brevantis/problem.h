// A mixed-integer linear program exactly as the caller builds it.
//
// Problem is a passive container: its operations append records and
// overwrite fields, and none of them solves, normalises or validates.
// Inconsistent data (inverted bounds, coefficients for variables that do not
// exist) is stored as given and only interpreted when the problem is solved.
// Units are the caller's: bounds, coefficients and right-hand sides are plain
// doubles, a missing bound is an infinity.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace Brevantis {

// INTEGER and BINARY variables must end integral; the search keeps BINARY
// ones within 0..1 whatever bounds they carry.
enum class VariableType : std::int32_t { CONTINUOUS = 0, INTEGER = 1, BINARY = 2 };
enum class ObjectiveType : std::int32_t { MAXIMIZE = 0, MINIMIZE = 1 };
// LESS_EQUAL: lhs <= rhs, GREATER_EQUAL: lhs >= rhs, EQUAL: lhs == rhs.
enum class ConstraintType : std::int32_t { LESS_EQUAL = 0, GREATER_EQUAL = 1, EQUAL = 2 };

// One column of the program.
struct Variable {
    std::string name;  // copied, never used for lookup
    VariableType type = VariableType::CONTINUOUS;
    double lower = -std::numeric_limits<double>::infinity();
    double upper = std::numeric_limits<double>::infinity();
    double objective_coeff = 0.0;
};

// One row of the program: sum of coefficient * value over `coefficients`,
// compared with `rhs` by `type`.
struct Constraint {
    std::string name;  // printed by the relaxation's trace
    ConstraintType type = ConstraintType::LESS_EQUAL;
    double rhs = 0.0;
    // Variable index -> coefficient. Keys are not checked against the
    // variable list; an entry whose key names no variable at solve time
    // is ignored.
    std::unordered_map<std::int32_t, double> coefficients;
};

// The program: a name, an objective direction, variables and constraints,
// each addressed by the index its add_* call returned. Copies are deep.
class Problem {
public:
    // An empty program; the name is printed by the summary report only.
    Problem(std::string name, ObjectiveType objective_type);

    // --- Building --------------------------------------------------------
    // Indices are handed out densely from 0 and stay valid for the life of
    // the problem: nothing removes or reorders records.

    // Appends a variable with bounds -inf..+inf and objective coefficient 0
    // (a BINARY variable too); returns its index.
    std::int32_t add_variable(const std::string& name,
                              VariableType type = VariableType::CONTINUOUS);
    // Sets the objective coefficient, replacing the old one; an index outside
    // the list is ignored without an error.
    void set_objective_coefficient(std::int32_t var_index, double coeff);
    // Appends a constraint with no coefficients; returns its index.
    std::int32_t add_constraint(const std::string& name, ConstraintType type, double rhs);
    // Sets (inserts or overwrites) the coefficient of var_index in a
    // constraint; any var_index is accepted as a key. Throws
    // std::out_of_range("Constraint index out of range") for a
    // constraint_index outside the list, changing nothing.
    void add_constraint_coefficient(std::int32_t constraint_index, std::int32_t var_index,
                                    double coeff);
    // Replaces both bounds, stored as given (lower > upper included). Throws
    // std::out_of_range("Variable index out of range") for an index outside
    // the list, changing nothing.
    void set_variable_bounds(std::int32_t var_index, double lower, double upper);

    // --- Read state ------------------------------------------------------
    // Records in index order, as stored (nothing normalised).
    const std::string& name() const { return name_; }
    ObjectiveType objective_type() const { return objective_type_; }
    const std::vector<Variable>& variables() const { return variables_; }
    const std::vector<Constraint>& constraints() const { return constraints_; }
    std::int32_t num_variables() const { return static_cast<std::int32_t>(variables_.size()); }
    std::int32_t num_constraints() const { return static_cast<std::int32_t>(constraints_.size()); }

    // Writes the seven-line summary report (name, direction, counts by
    // type) to standard output, without a flush.
    void print() const;

private:
    std::string name_;
    ObjectiveType objective_type_;
    std::vector<Variable> variables_;
    std::vector<Constraint> constraints_;
};

}  // namespace Brevantis
