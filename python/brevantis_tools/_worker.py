"""The child process's side of a solve in a child (see :mod:`brevantis_tools._child`).

It imports no more than the solve needs, since its start-up counts against
the caller's time limit.
"""

import json
import sys

from .model import Model

# Starts the result line; a trace line never starts with a NUL.
RESULT_MARKER = "\0brevantis-result "


def main() -> None:
    """Reads the model, solves it with its trace on, writes the result line."""
    import brevantis

    request = json.loads(sys.stdin.read())
    problem = Model.from_dict(request["model"]).to_problem(relax=request["relax"])
    solver = brevantis.Solver()
    solver.set_verbose(True)
    solution = solver.solve(problem)
    result = {
        "status": int(solution.get_status()),
        "objective": solution.get_objective_value(),
        "values": solution.get_values(),
    }
    sys.stdout.write(RESULT_MARKER + json.dumps(result) + "\n")
    sys.stdout.flush()
