"""Builds a brevantis Problem from an Instance, through the module's Python
interface as a caller would: the benchmark's builder, and the one that
tests/release/same_module.py runs in each build of the module."""

from __future__ import annotations

import brevantis
from instances import EQUAL, GREATER_EQUAL, LESS_EQUAL, Instance

_KIND = {0: brevantis.CONTINUOUS, 1: brevantis.INTEGER, 2: brevantis.BINARY}
_SENSE = {
    LESS_EQUAL: brevantis.LESS_EQUAL,
    GREATER_EQUAL: brevantis.GREATER_EQUAL,
    EQUAL: brevantis.EQUAL,
}


def build_brevantis(inst: Instance) -> brevantis.Problem:
    sense = brevantis.MINIMIZE if inst.minimize else brevantis.MAXIMIZE
    problem = brevantis.Problem(inst.name, sense)
    for i, kind in enumerate(inst.kinds):
        problem.add_variable(f"x{i}", _KIND[kind])
        problem.set_variable_bounds(i, inst.lower[i], inst.upper[i])
        problem.set_objective_coefficient(i, inst.objective[i])
    for j, (cols, coefs) in enumerate(inst.rows):
        problem.add_constraint(f"c{j}", _SENSE[inst.senses[j]], inst.rhs[j])
        for col, coef in zip(cols, coefs):
            problem.add_constraint_coefficient(j, col, coef)
    return problem
