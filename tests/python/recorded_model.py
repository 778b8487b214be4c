"""A Problem built through the public methods while a plain copy of it is kept,
and the check of a solution against that copy.

Python cannot read a Problem back, so the reliability tests record what they
build and judge every result against the record.
"""

import math
from fractions import Fraction

import brevantis

INF = math.inf
INFEASIBLE, OPTIMAL, ITERATION_LIMIT, TIME_LIMIT = 1, 2, 4, 5
EPSILON = Fraction(2) ** -52
HALF_SUBNORMAL = Fraction(2) ** -1075


class RecordedModel:
    def __init__(self, name="model", sense=brevantis.MAXIMIZE):
        self.problem = brevantis.Problem(name, sense)
        self.minimize = sense == brevantis.MINIMIZE
        self.variables = []  # [type, lower, upper, objective coefficient]
        self.constraints = []  # [type, rhs, {key: coefficient}]
        self.calls = [f"Problem({name!r}, {sense!r})"]

    def __repr__(self):
        return "\n".join(["RecordedModel:", *self.calls])

    def add_variable(self, vtype=brevantis.CONTINUOUS, bounds=None, objective=None):
        index = self.problem.add_variable("x", vtype)
        self.calls.append(f"add_variable({vtype!r}) -> {index}")
        assert index == len(self.variables)
        self.variables.append([vtype, -INF, INF, 0.0])
        if bounds is not None:
            self.set_variable_bounds(index, *bounds)
        if objective is not None:
            self.set_objective_coefficient(index, objective)
        return index

    def set_objective_coefficient(self, index, coeff):
        self.problem.set_objective_coefficient(index, coeff)
        self.calls.append(f"set_objective_coefficient({index}, {coeff!r})")
        if 0 <= index < len(self.variables):
            self.variables[index][3] = float(coeff)

    def add_constraint(self, ctype, rhs, coefficients=()):
        index = self.problem.add_constraint("c", ctype, rhs)
        self.calls.append(f"add_constraint({ctype!r}, {rhs!r}) -> {index}")
        assert index == len(self.constraints)
        self.constraints.append([ctype, float(rhs), {}])
        for key, coeff in coefficients:
            self.add_constraint_coefficient(index, key, coeff)
        return index

    def add_constraint_coefficient(self, row, key, coeff):
        self.problem.add_constraint_coefficient(row, key, coeff)
        self.calls.append(f"add_constraint_coefficient({row}, {key}, {coeff!r})")
        self.constraints[row][2][key] = float(coeff)

    def set_variable_bounds(self, index, lower, upper):
        self.problem.set_variable_bounds(index, lower, upper)
        self.calls.append(f"set_variable_bounds({index}, {lower!r}, {upper!r})")
        self.variables[index][1:3] = [float(lower), float(upper)]

    def rows(self):
        """Each constraint with only the entries whose key names a variable."""
        n = len(self.variables)
        for ctype, rhs, entries in self.constraints:
            yield ctype, rhs, {k: a for k, a in entries.items() if 0 <= k < n}

    def has_nan(self):
        numbers = [x for variable in self.variables for x in variable[1:]]
        for _, rhs, entries in self.rows():
            numbers.append(rhs)
            numbers.extend(entries.values())
        return any(math.isnan(x) for x in numbers)

    def solve(self):
        return brevantis.Solver().solve(self.problem)


def exact_sum(pairs):
    """The exact sum of coefficient * value and the rounding slack a double
    sum of the k terms may need: 2 (k + 1) eps sum |coefficient * value|, plus
    half the smallest subnormal for each product that underflows. None when a
    term is not finite: such a sum means nothing."""
    total = magnitude = Fraction(0)
    count = 0
    for coeff, value in pairs:
        if not (math.isfinite(coeff) and math.isfinite(value)):
            return None
        product = Fraction(coeff) * Fraction(value)
        total += product
        magnitude += abs(product)
        count += 1
    return total, 2 * (count + 1) * EPSILON * magnitude + count * HALF_SUBNORMAL


def check_solution(model, solution):
    """What every solve must give, and for an incumbent of a model without
    NaN, a point that satisfies the model.

    A constraint holds when its exact left-hand side is within 1e-6 of the
    right-hand side plus the rounding slack of a double sum of its terms, so
    huge magnitudes are judged by what double arithmetic can tell apart."""
    n = len(model.variables)
    values = solution.get_values()
    objective = solution.get_objective_value()
    status = int(solution.get_status())
    assert len(values) == n
    assert all(isinstance(v, float) for v in values)
    assert status in (OPTIMAL, INFEASIBLE, ITERATION_LIMIT, TIME_LIMIT)
    if status == OPTIMAL:
        assert math.isfinite(objective)
    if status == INFEASIBLE:
        assert math.isinf(objective)
    if objective == (INF if model.minimize else -INF):  # no incumbent
        assert values == [0.0] * n
    if not math.isfinite(objective) or model.has_nan():
        return

    for (vtype, lower, upper, _), x in zip(model.variables, values):
        if vtype == brevantis.BINARY:  # the search keeps binaries within 0..1
            lower, upper = max(lower, 0.0), min(upper, 1.0)
        assert lower - 1e-6 <= x <= upper + 1e-6, (x, lower, upper)
        if vtype in (brevantis.INTEGER, brevantis.BINARY):
            assert abs(x - round(x)) <= 1e-6, x

    total = exact_sum((v[3], x) for v, x in zip(model.variables, values))
    assert total is not None
    exact, slack = total
    assert abs(Fraction(objective) - exact) <= slack, (objective, float(exact))

    for j, (ctype, rhs, entries) in enumerate(model.rows()):
        if ctype not in (brevantis.LESS_EQUAL, brevantis.GREATER_EQUAL, brevantis.EQUAL):
            continue  # a type outside the named ones constrains nothing
        total = exact_sum((a, values[k]) for k, a in entries.items())
        assert total is not None, f"constraint {j}: left-hand side not finite"
        lhs, slack = total
        slack += Fraction(1e-6)
        if math.isinf(rhs):
            holds = (rhs > 0) == (ctype == brevantis.LESS_EQUAL) and ctype != brevantis.EQUAL
        elif ctype == brevantis.LESS_EQUAL:
            holds = lhs <= Fraction(rhs) + slack
        elif ctype == brevantis.GREATER_EQUAL:
            holds = lhs >= Fraction(rhs) - slack
        else:
            holds = abs(lhs - Fraction(rhs)) <= slack
        assert holds, f"constraint {j} violated: lhs {float(lhs)} rhs {rhs}"
