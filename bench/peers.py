"""Build-and-solve functions: brevantis and the peers, each from an Instance.

Every function builds the model through the solver's own Python interface,
the way a caller would, solves it and returns the objective value it
reports. Logging is off everywhere; otherwise each peer runs at its defaults,
except OR-Tools CP-SAT, which is held to one worker as brevantis and the
other peers solve on one thread.
"""

from __future__ import annotations

import math

import brevantis
import highspy
import numpy as np
import pulp
from brevantis_model import build_brevantis
from instances import CONTINUOUS, EQUAL, GREATER_EQUAL, LESS_EQUAL, Instance
from ortools.linear_solver import pywraplp
from ortools.sat.python import cp_model
from scipy.optimize import Bounds, LinearConstraint, milp


def solve_brevantis(inst: Instance) -> float:
    return brevantis.Solver().solve(build_brevantis(inst)).get_objective_value()


def _row_bounds(sense: int, rhs: float) -> tuple[float, float]:
    if sense == LESS_EQUAL:
        return -math.inf, rhs
    if sense == GREATER_EQUAL:
        return rhs, math.inf
    return rhs, rhs


def highs_model(inst: Instance, time_limit: float | None = None) -> highspy.Highs:
    """A highspy model of the instance, built through its array interface."""
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    if time_limit is not None:
        h.setOptionValue("time_limit", float(time_limit))
    n = inst.num_variables
    idx = np.arange(n, dtype=np.int32)
    h.addVars(n, np.asarray(inst.lower, dtype=float), np.asarray(inst.upper, dtype=float))
    sign = 1.0 if inst.minimize else -1.0
    h.changeColsCost(n, idx, sign * np.asarray(inst.objective, dtype=float))
    integer, continuous = highspy.HighsVarType.kInteger, highspy.HighsVarType.kContinuous
    h.changeColsIntegrality(
        n, idx, np.array([continuous if k == CONTINUOUS else integer for k in inst.kinds])
    )
    lower, upper, starts, index, value = [], [], [], [], []
    for sense, rhs, (cols, coefs) in zip(inst.senses, inst.rhs, inst.rows):
        lo, up = _row_bounds(sense, rhs)
        lower.append(max(lo, -highspy.kHighsInf))
        upper.append(min(up, highspy.kHighsInf))
        starts.append(len(index))
        index += cols
        value += coefs
    h.addRows(
        inst.num_constraints,
        np.array(lower),
        np.array(upper),
        len(index),
        np.array(starts, dtype=np.int32),
        np.array(index, dtype=np.int32),
        np.array(value),
    )
    return h


def solve_highspy(inst: Instance) -> float:
    h = highs_model(inst)
    h.run()
    sign = 1.0 if inst.minimize else -1.0
    return sign * h.getInfo().objective_function_value


def highs_reference(inst: Instance, time_limit: float) -> tuple[float, bool, float]:
    """HiGHS's best objective, whether it proved it optimal, and its gap."""
    h = highs_model(inst, time_limit)
    h.setOptionValue("mip_rel_gap", 0.0)
    h.run()
    sign = 1.0 if inst.minimize else -1.0
    proven = h.getModelStatus() == highspy.HighsModelStatus.kOptimal
    info = h.getInfo()
    return sign * info.objective_function_value, proven, info.mip_gap


def solve_scipy(inst: Instance) -> float:
    n, m = inst.num_variables, inst.num_constraints
    matrix = np.zeros((m, n))
    lower = np.empty(m)
    upper = np.empty(m)
    for j, (sense, rhs, (cols, coefs)) in enumerate(zip(inst.senses, inst.rhs, inst.rows)):
        matrix[j, cols] = coefs
        lower[j], upper[j] = _row_bounds(sense, rhs)
    sign = 1.0 if inst.minimize else -1.0
    result = milp(
        sign * np.asarray(inst.objective),
        constraints=LinearConstraint(matrix, lower, upper),
        integrality=np.array([0 if k == CONTINUOUS else 1 for k in inst.kinds]),
        bounds=Bounds(inst.lower, inst.upper),
    )
    return sign * result.fun


def solve_pulp(inst: Instance) -> float:
    problem = pulp.LpProblem("bench", pulp.LpMinimize if inst.minimize else pulp.LpMaximize)
    x = [
        pulp.LpVariable(
            f"x{i}",
            inst.lower[i],
            inst.upper[i],
            pulp.LpContinuous if k == CONTINUOUS else pulp.LpInteger,
        )
        for i, k in enumerate(inst.kinds)
    ]
    problem += pulp.lpSum(c * x[i] for i, c in enumerate(inst.objective))
    for sense, rhs, (cols, coefs) in zip(inst.senses, inst.rhs, inst.rows):
        lhs = pulp.lpSum(a * x[j] for j, a in zip(cols, coefs))
        problem += (
            lhs <= rhs
            if sense == LESS_EQUAL
            else lhs >= rhs
            if sense == GREATER_EQUAL
            else lhs == rhs
        )
    problem.solve(pulp.PULP_CBC_CMD(msg=False))
    return pulp.value(problem.objective)


def solve_ortools_scip(inst: Instance) -> float:
    solver = pywraplp.Solver.CreateSolver("SCIP")
    x = [
        solver.NumVar(inst.lower[i], inst.upper[i], f"x{i}")
        if k == CONTINUOUS
        else solver.IntVar(inst.lower[i], inst.upper[i], f"x{i}")
        for i, k in enumerate(inst.kinds)
    ]
    for sense, rhs, (cols, coefs) in zip(inst.senses, inst.rhs, inst.rows):
        lo, up = _row_bounds(sense, rhs)
        row = solver.Constraint(
            lo if lo > -math.inf else -solver.infinity(), up if up < math.inf else solver.infinity()
        )
        for j, a in zip(cols, coefs):
            row.SetCoefficient(x[j], a)
    objective = solver.Objective()
    for i, c in enumerate(inst.objective):
        objective.SetCoefficient(x[i], c)
    objective.SetMinimization() if inst.minimize else objective.SetMaximization()
    solver.Solve()
    return objective.Value()


def solve_cpsat(inst: Instance) -> float:
    """Pure integer models only: CP-SAT takes integer data."""
    model = cp_model.CpModel()
    x = [
        model.NewIntVar(int(inst.lower[i]), int(inst.upper[i]), f"x{i}")
        for i in range(inst.num_variables)
    ]
    for sense, rhs, (cols, coefs) in zip(inst.senses, inst.rhs, inst.rows):
        lhs = sum(int(a) * x[j] for j, a in zip(cols, coefs))
        model.Add(
            lhs <= int(rhs)
            if sense == LESS_EQUAL
            else lhs >= int(rhs)
            if sense == GREATER_EQUAL
            else lhs == int(rhs)
        )
    objective = sum(int(c) * x[i] for i, c in enumerate(inst.objective))
    model.Minimize(objective) if inst.minimize else model.Maximize(objective)
    solver = cp_model.CpSolver()
    solver.parameters.num_workers = 1
    solver.Solve(model)
    return solver.ObjectiveValue()


# Name shown in the tables -> build-and-solve function.
PEERS = {
    "scipy.milp (HiGHS)": solve_scipy,
    "highspy": solve_highspy,
    "PuLP + CBC": solve_pulp,
    "OR-Tools pywraplp (SCIP)": solve_ortools_scip,
    "OR-Tools CP-SAT": solve_cpsat,
}
