"""The child process's side of a solve in a child (see :mod:`brevantis_tools._child`).

It imports no more than the solve needs, since its start-up counts against
the caller's time limit.
"""

import sys

from ._protocol import Answer, decode_request, encode_result


def main() -> None:
    """Reads the request, solves it with its trace on, writes the result line."""
    import brevantis

    request = decode_request(sys.stdin.buffer.read())
    problem = request.model.to_problem(relax=request.relax)
    solver = brevantis.Solver()
    solver.set_verbose(True)
    solution = solver.solve(problem)
    answer = Answer(int(solution.get_status()), solution.get_objective_value(), solution.get_values())
    sys.stdout.write(encode_result(request.token, answer))
    sys.stdout.flush()
