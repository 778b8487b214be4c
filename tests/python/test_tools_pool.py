"""brevantis_tools._pool: workers that outlive a solve, replaced when stopped, gone at exit."""

import os
import sys
from pathlib import Path

import pytest

import limit_models
from brevantis_tools._pool import ChildSolve, stop, wait
from test_tools_solve import running

TESTS = Path(__file__).resolve().parent


def ended(run: ChildSolve) -> ChildSolve:
    while not run.ended:
        wait([run], None)
    return run


def test_a_search_that_ends_leaves_its_worker_for_the_next_and_a_stopped_one_is_replaced():
    model = limit_models.tiny_knapsack()
    first = ended(ChildSolve(model))
    second = ended(ChildSolve(model))
    assert first.job.worker.process.pid == second.job.worker.process.pid  # no process start
    assert (second.result().status, second.result().objective) == ("OPTIMAL", 30.0)
    endless = ChildSolve(limit_models.slowpar())
    assert endless.job.worker.process.pid == first.job.worker.process.pid
    wait([endless], 0.05)
    stop([endless])
    assert not running(endless.job.worker.process.pid)
    after = ended(ChildSolve(model))
    assert after.job.worker.process.pid != endless.job.worker.process.pid and after.result().objective == 30.0


def test_the_workers_end_with_the_program(run_python):
    run = run_python(
        "import sys\n"
        f"sys.path.insert(0, {str(TESTS)!r})\n"
        "import limit_models\n"
        "from brevantis_tools._pool import processes as _pool\n"
        "from brevantis_tools.solve import solve\n"
        "solve(limit_models.tiny_knapsack(), time_limit=30)\n"
        "solve(limit_models.slowpar(), time_limit=0.2)\n"  # stopped: its worker replaced
        "print(*(w.process.pid for w in _pool.pool()._workers))\n"
    )
    assert run.returncode == 0, run.stderr.decode()
    pids = [int(pid) for pid in run.stdout.split()]
    assert pids and not any(running(pid) for pid in pids)


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="fork")
def test_a_forked_process_starts_a_pool_of_its_own():
    model = limit_models.tiny_knapsack()
    parent = ended(ChildSolve(model)).job.worker.process.pid
    child = os.fork()
    if child == 0:  # the forked process: its solve may not touch the parent's worker
        try:
            run = ended(ChildSolve(model))
            os._exit(0 if run.job.worker.process.pid != parent and run.result().objective == 30.0 else 1)
        finally:
            os._exit(2)
    _, status = os.waitpid(child, 0)
    assert os.waitstatus_to_exitcode(status) == 0
    assert ended(ChildSolve(model)).job.worker.process.pid == parent
